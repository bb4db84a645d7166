// What other people's private records look like from outside (absent, never
// "forbidden"), and the per-account limits on how many records one keeps and
// on how many bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "storage_quota.hpp"
#include "support.hpp"
#include "validation.hpp"

namespace orlavex::server::test {
namespace {

TEST(Privacy, OthersPrivateRecordsAnswerAsIfTheyDidNotExist) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  const auto cat = server.registerUser("Cat", "cat@example.org");
  server.db().prepare("INSERT INTO churches (id, name, created_at) VALUES ('c1', 'Grace', 'x')").run();
  server.db().prepare("UPDATE users SET church_id = 'c1' WHERE id IN (?1, ?2)").bindAll(ann.id, cat.id).run();

  const std::string privateNote =
      server.post("/api/notes", ann.accessToken, {{"verseRef", "JHN.3.16"}, {"content", "mine"}}).json()["id"];
  const std::string sharedNote =
      server.post("/api/notes", ann.accessToken, {{"verseRef", "JHN.3.16"}, {"content", "ours"}, {"isShared", true}})
          .json()["id"];
  const nlohmann::json edit = {{"content", "x"}};
  // Ben is in no church: neither note exists for him, exactly like an unknown id.
  for (const auto& id : {privateNote, sharedNote, std::string("no-such-note")}) {
    SCOPED_TRACE(id);
    const auto put = server.call("PUT", "/api/notes/" + id, ben.accessToken, edit);
    expectError(put, 404);
    EXPECT_EQ(put.body, server.call("PUT", "/api/notes/no-such-note", ben.accessToken, edit).body);
    expectError(server.call("DELETE", "/api/notes/" + id, ben.accessToken), 404);
  }
  // Cat shares Ann's church: the shared note is visible to her, so changing it is forbidden; the private one is absent.
  expectError(server.call("PUT", "/api/notes/" + sharedNote, cat.accessToken, edit), 403);
  expectError(server.call("DELETE", "/api/notes/" + privateNote, cat.accessToken), 404);

  // A paging cursor naming someone else's private post is an unknown cursor.
  const std::string privatePost = server.post("/api/community", ann.accessToken,
                                              {{"kind", "Post"}, {"visibility", "Private"}, {"body", "just me"}})
                                      .json()["id"];
  const auto hidden = server.get("/api/community?feed=everyone&before=" + privatePost, ben.accessToken);
  const auto unknown = server.get("/api/community?feed=everyone&before=no-such-post", ben.accessToken);
  expectError(hidden, 400);
  EXPECT_EQ(hidden.body, unknown.body);
  EXPECT_EQ(server.get("/api/community?feed=mine&before=" + privatePost, ann.accessToken).status, 200);
  expectError(server.get("/api/community/" + privatePost, ben.accessToken), 404);

  // A draft plan is absent for others too.
  const std::string draft = server.post("/api/plans", ann.accessToken, {{"title", "Lent"}}).json()["id"];
  expectError(server.get("/api/plans/" + draft, ben.accessToken), 404);
  expectError(server.post("/api/plans/" + draft + "/days", ben.accessToken,
                          {{"dayNumber", 1}, {"title", "d"}, {"verseRefs", {"JHN.1.1"}}}),
              404);
}

// Fills the account up to its limit straight in the database, then asks for one more over the API.
TEST(Quotas, EachAccountKeepsABoundedNumberOfRecords) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  struct Case {
    const char* fill;
    std::int64_t limit;
    const char* path;
    nlohmann::json body;
  };
  const Case cases[] = {
      {"INSERT INTO notes (id, user_id, verse_ref, content, tags, is_shared, created_at, updated_at) "
       "VALUES (?1, ?2, 'JHN.1.1', 'x', '[]', 0, 'x', 'x')",
       validation::kMaxNotesPerUser, "/api/notes", {{"verseRef", "JHN.3.16"}, {"content", "one more"}}},
      {"INSERT INTO plans (id, owner_id, title, description, is_public, status, created_at) "
       "VALUES (?1, ?2, 't', NULL, 0, 'Draft', 'x')",
       validation::kMaxPlansPerUser, "/api/plans", {{"title", "one more"}}},
      {"INSERT INTO community_posts (id, author_id, kind, visibility, title, body, verse_ref, tags, deck, created_at, "
       "updated_at) VALUES (?1, ?2, 'Post', 'Private', '', 'x', NULL, '[]', NULL, 'x', 'x')",
       validation::kMaxPostsPerUser, "/api/community", {{"kind", "Post"}, {"visibility", "Private"}, {"body", "one more"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    {
      Transaction tx(server.db());
      for (std::int64_t i = 0; i < c.limit - 1; ++i)
        server.db().prepare(c.fill).bindAll(std::string(c.path) + std::to_string(i), ann.id).run();
      tx.commit();
    }
    ASSERT_EQ(server.post(c.path, ann.accessToken, c.body).status, 201);  // the last one that fits
    const auto refused = server.post(c.path, ann.accessToken, c.body);
    expectError(refused, 429);
    EXPECT_NE(refused.json()["description"].get<std::string>().find(std::to_string(c.limit)), std::string::npos);
  }
  // Another account is not affected.
  const auto ben = server.registerUser("Ben", "ben@example.org");
  EXPECT_EQ(server.post("/api/notes", ben.accessToken, {{"verseRef", "JHN.3.16"}, {"content", "x"}}).status, 201);
}

// The bytes an account keeps, counted from scratch, to hold the running total against.
std::int64_t countedBytes(Database& db, const std::string& userId) {
  return queryInteger(db,
                      db.dialect("SELECT "
                                 "(SELECT coalesce(SUM(length(CAST(content AS BLOB)) + length(CAST(tags AS BLOB)) "
                                 "+ length(CAST(verse_ref AS BLOB))), 0) FROM notes WHERE user_id = ?1) + "
                                 "(SELECT coalesce(SUM(length(CAST(title AS BLOB)) + length(CAST(body AS BLOB)) "
                                 "+ coalesce(length(CAST(verse_ref AS BLOB)), 0) + length(CAST(tags AS BLOB)) "
                                 "+ coalesce(length(CAST(deck AS BLOB)), 0) + coalesce(length(CAST(deck_summary AS BLOB)), 0)), 0) "
                                 "FROM community_posts WHERE author_id = ?1) + "
                                 "(SELECT coalesce(SUM(length(CAST(title AS BLOB)) + coalesce(length(CAST(description AS BLOB)), 0)), 0) "
                                 "FROM plans WHERE owner_id = ?1) + "
                                 "(SELECT coalesce(SUM(length(CAST(d.title AS BLOB)) + length(CAST(d.verse_refs AS BLOB))), 0) "
                                 "FROM plan_days d JOIN plans p ON p.id = d.plan_id WHERE p.owner_id = ?1) + "
                                 "(SELECT coalesce(SUM(coalesce(length(CAST(reason AS BLOB)), 0)), 0) FROM post_reports "
                                 "WHERE reporter_id = ?1)",
                                 "SELECT "
                                 "(SELECT coalesce(SUM(octet_length(content) + octet_length(tags) + octet_length(verse_ref)), 0) "
                                 "FROM notes WHERE user_id = ?1) + "
                                 "(SELECT coalesce(SUM(octet_length(title) + octet_length(body) + coalesce(octet_length(verse_ref), 0) "
                                 "+ octet_length(tags) + coalesce(octet_length(deck), 0) + coalesce(octet_length(deck_summary), 0)), 0) "
                                 "FROM community_posts WHERE author_id = ?1) + "
                                 "(SELECT coalesce(SUM(octet_length(title) + coalesce(octet_length(description), 0)), 0) "
                                 "FROM plans WHERE owner_id = ?1) + "
                                 "(SELECT coalesce(SUM(octet_length(d.title) + octet_length(d.verse_refs)), 0) "
                                 "FROM plan_days d JOIN plans p ON p.id = d.plan_id WHERE p.owner_id = ?1) + "
                                 "(SELECT coalesce(SUM(coalesce(octet_length(reason), 0)), 0) FROM post_reports "
                                 "WHERE reporter_id = ?1)"),
                      userId);
}

// One account stored 5.1 GB in minutes with posts of large decks while the
// item counts were far from their limits. Bytes are counted now, whatever
// kind of record carries them, and text in any script counts as its bytes.
TEST(Quotas, EachAccountKeepsABoundedNumberOfBytes) {
  constexpr std::int64_t kLimit = 1024 * 1024;
  TestServer server([](Settings& s) { s.storagePerAccountBytes = kLimit; });
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  std::string korean;  // 6,000 characters, 18,000 bytes
  for (int i = 0; i < 6000; ++i) korean += "\xEA\xB0\x80";
  const nlohmann::json note = {{"verseRef", "JHN.3.16"}, {"content", korean}};

  std::vector<std::string> notes;
  for (;;) {
    const auto r = server.post("/api/notes", ann.accessToken, note);
    if (r.status != 201) {
      expectError(r, 413);
      EXPECT_EQ(r.json()["title"], "Storage full");
      EXPECT_NE(r.json()["description"].get<std::string>().find("at most 1 MB"), std::string::npos) << r.body;
      break;
    }
    notes.push_back(r.json()["id"]);
    ASSERT_LT(notes.size(), 100u) << "the limit was never reached";
  }
  EXPECT_EQ(notes.size(), static_cast<std::size_t>(kLimit / (18000 + 8 + 2)));
  EXPECT_EQ(storedBytes(server.db(), ann.id), countedBytes(server.db(), ann.id));
  EXPECT_LE(storedBytes(server.db(), ann.id), kLimit);

  // What room is left still takes a smaller note.
  const std::string big(40000, 'x');
  ASSERT_EQ(server.post("/api/notes", ann.accessToken, {{"verseRef", "JHN.3.16"}, {"content", big.substr(0, 3000)}}).status, 201);
  // Every kind of record is held to the same total, and a refused write leaves nothing behind.
  const auto notesBefore = server.get("/api/notes", ann.accessToken).json().size();
  expectError(server.post("/api/community", ann.accessToken, {{"kind", "Post"}, {"visibility", "Private"}, {"body", big.substr(0, 20000)}}), 413);
  expectError(server.post("/api/plans", ann.accessToken, {{"title", "Lent"}, {"description", big.substr(0, 4000)}}), 413);
  expectError(server.call("PUT", "/api/notes/" + notes[0], ann.accessToken, {{"content", korean + big.substr(0, 1990)}}), 413);
  EXPECT_EQ(server.get("/api/notes", ann.accessToken).json().size(), notesBefore);
  // Another account is not affected.
  EXPECT_EQ(server.post("/api/notes", ben.accessToken, note).status, 201);

  // Deleting makes room again; shrinking a record is always allowed.
  ASSERT_EQ(server.call("DELETE", "/api/notes/" + notes[1], ann.accessToken).status, 204);
  ASSERT_EQ(server.call("DELETE", "/api/notes/" + notes[2], ann.accessToken).status, 204);
  const auto plan = server.post("/api/plans", ann.accessToken, {{"title", "Lent"}, {"description", big.substr(0, 4000)}});
  ASSERT_EQ(plan.status, 201) << plan.body;
  const std::string planId = plan.json()["id"];
  for (int day = 1; day <= 3; ++day)
    ASSERT_EQ(server.post("/api/plans/" + planId + "/days", ann.accessToken,
                          {{"dayNumber", day}, {"title", "Day " + std::to_string(day)}, {"verseRefs", {"JHN.1.1", "JHN.1.2"}}})
                  .status,
              200);
  EXPECT_EQ(server.call("PUT", "/api/notes/" + notes[0], ann.accessToken, {{"content", "short now"}}).status, 200);
  EXPECT_EQ(storedBytes(server.db(), ann.id), countedBytes(server.db(), ann.id));
  // A plan leaves with its days.
  const auto withPlan = storedBytes(server.db(), ann.id);
  ASSERT_EQ(server.call("DELETE", "/api/plans/" + planId, ann.accessToken).status, 204);
  EXPECT_EQ(storedBytes(server.db(), ann.id), countedBytes(server.db(), ann.id));
  EXPECT_LT(storedBytes(server.db(), ann.id), withPlan - 4000);
}

// A file from before the totals existed gets them counted at start.
TEST(Quotas, AFileFromBeforeByteTotalsIsCountedOnce) {
  if (!testPostgresUrl().empty()) GTEST_SKIP() << "PostgreSQL counts in its migration";
  const auto dir = std::filesystem::temp_directory_path() / ("orlavex-bytes-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "old.db").string();
  {
    Database old(file);  // the tables as they were, without the totals or their triggers
    old.exec(
        "INSERT INTO users (id, email, display_name, password_hash, role, created_at) "
        "VALUES ('u1', 'ann@example.org', 'Ann', 'x', 'Member', 'x');"
        "INSERT INTO notes VALUES ('n1', 'u1', 'JHN.3.16', 'twelve bytes', '[\"a\"]', 0, 'x', 'x');"
        "INSERT INTO plans VALUES ('p1', 'u1', 'Lent', NULL, 0, 'Draft', 'x');"
        "INSERT INTO plan_days VALUES ('p1', 1, 'Day', '[\"JHN.1.1\"]');");
  }
  Database upgraded(file);
  ensureStorageQuotaSchema(upgraded);
  const std::int64_t expected = 12 + 5 + 8 + 4 + 3 + 11;
  EXPECT_EQ(storedBytes(upgraded, "u1"), expected);
  ensureStorageQuotaSchema(upgraded);  // a second start counts nothing twice
  EXPECT_EQ(storedBytes(upgraded, "u1"), expected);
  upgraded.exec("DELETE FROM plans");
  EXPECT_EQ(storedBytes(upgraded, "u1"), 12 + 5 + 8);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orlavex::server::test
