// What other people's private records look like from outside (absent, never
// "forbidden"), and the per-account limits on how many records one keeps.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orlavex::server::test
