// Notes and community posts: ownership, visibility and validation.
#include <gtest/gtest.h>

#include "support.hpp"

namespace orlavex::server::test {
namespace {

// Drives notes and community posts through the REST routes, with a new TestServer and newly
// registered users in each test, so no state passes between tests. The status codes carry the
// rules: 404 for a record the caller may not see, 403 for changing someone else's visible post,
// 400 for bad input and 401 without a session. Community bodies start from post() and are adjusted
// where a case needs it. Requests inside a test depend on their order, since later lists, edits
// and deletes count on what earlier ones left behind.
TEST(Notes, OwnersCreateListUpdateAndDelete) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");

  const auto created = server.post("/api/notes", ann.accessToken,
                                   {{"verseRef", "JHN.3.16"}, {"content", "Love"}, {"tags", {"grace", " ", "faith "}},
                                    {"isShared", false}});
  ASSERT_EQ(created.status, 201) << created.body;
  const auto note = created.json();
  EXPECT_EQ(note["verseRef"], "JHN.3.16");
  // The blank tag is dropped and "faith " loses its trailing space, so three tags sent come back
  // as two, in the order given.
  EXPECT_EQ(note["tags"], nlohmann::json({"grace", "faith"}));
  EXPECT_EQ(note["createdAt"], note["updatedAt"]);
  // A chapter without a verse is a valid reference too. This reply is not checked here; the count
  // of two below shows that the note was stored.
  server.post("/api/notes", ann.accessToken, {{"verseRef", "GEN.1"}, {"content", "Beginning"}, {"tags", nlohmann::json::array()}, {"isShared", true}});

  const auto mine = server.get("/api/notes", ann.accessToken).json();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["verseRef"], "GEN.1");  // newest first
  EXPECT_TRUE(server.get("/api/notes", ben.accessToken).json().empty());

  const std::string id = note["id"];
  // The update leaves out verseRef and still succeeds, so an edit needs only the text, the tags
  // and the sharing flag.
  const auto updated = server.call("PUT", "/api/notes/" + id, ann.accessToken,
                                   {{"content", "God so loved"}, {"tags", {"gospel"}}, {"isShared", true}});
  ASSERT_EQ(updated.status, 200);
  EXPECT_EQ(updated.json()["content"], "God so loved");
  EXPECT_EQ(updated.json()["isShared"], true);

  // Ben shares no church with Ann: her note reads as absent to him, shared or not.
  expectError(server.call("PUT", "/api/notes/" + id, ben.accessToken, {{"content", "x"}, {"tags", nlohmann::json::array()}, {"isShared", false}}), 404);
  expectError(server.call("DELETE", "/api/notes/" + id, ben.accessToken), 404);
  expectError(server.call("DELETE", "/api/notes/no-such-note", ann.accessToken), 404);
  // Ann's delete comes after Ben's refused one, so the 204 also proves that his attempt left the
  // note in place. Repeating it gives 404, not a second 204.
  EXPECT_EQ(server.call("DELETE", "/api/notes/" + id, ann.accessToken).status, 204);
  expectError(server.call("DELETE", "/api/notes/" + id, ann.accessToken), 404);
}

TEST(Notes, VerseNotesShowOnlyWhatTheReaderMaySee) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  server.post("/api/notes", ann.accessToken, {{"verseRef", "JHN.3.16"}, {"content", "private"}, {"isShared", false}});
  server.post("/api/notes", ann.accessToken, {{"verseRef", "JHN.3.16"}, {"content", "shared"}, {"isShared", true}});
  server.post("/api/notes", ann.accessToken, {{"verseRef", "JHN.3.17"}, {"content", "other verse"}, {"isShared", true}});
  // The author gets her private and her shared note, but not the one on JHN.3.17: the match is on
  // the exact verse.
  EXPECT_EQ(server.get("/api/notes/verse/JHN.3.16", ann.accessToken).json().size(), 2u);
  // The flag narrows even the author's own view, leaving one of her two notes on this verse.
  const auto shared = server.get("/api/notes/verse/JHN.3.16?sharedOnly=true", ann.accessToken).json();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0]["content"], "shared");
  // Ben belongs to no church with Ann, so her shared notes do not reach him.
  EXPECT_TRUE(server.get("/api/notes/verse/JHN.3.16", ben.accessToken).json().empty());
  // A value that is no boolean is refused, not quietly read as false.
  expectError(server.get("/api/notes/verse/JHN.3.16?sharedOnly=maybe", ann.accessToken), 400);
}

TEST(Notes, RefusesBadReferencesAndEmptyText) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  // Each body breaks one rule: a reference in display form, text of spaces only, tags as a string,
  // a sharing flag as a string, and no reference at all.
  const std::vector<nlohmann::json> cases = {
      {{"verseRef", "John 3:16"}, {"content", "x"}},
      {{"verseRef", "JHN.3.16"}, {"content", "   "}},
      {{"verseRef", "JHN.3.16"}, {"content", "x"}, {"tags", "a,b"}},
      {{"verseRef", "JHN.3.16"}, {"content", "x"}, {"isShared", "yes"}},
      {{"content", "x"}},
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body.dump());
    expectError(server.post("/api/notes", ann.accessToken, body), 400);
  }
  // A lower-case book code that starts with a digit passes, again with a chapter alone. Tags and
  // isShared are left out here, so their absence is not what caused the refusals above.
  EXPECT_EQ(server.post("/api/notes", ann.accessToken, {{"verseRef", "1sa.17"}, {"content", "David"}}).status, 201);
}

// Fills in every field, with verseRef and deck as null, so a test that needs either one sets it on
// the returned object.
nlohmann::json post(const std::string& kind, const std::string& visibility, const std::string& body) {
  return {{"kind", kind},   {"visibility", visibility}, {"title", "T"}, {"body", body},
          {"verseRef", nullptr}, {"tags", {"sunday"}},   {"deck", nullptr}};
}

TEST(Community, FeedsRespectVisibilityAndMarkOwnPosts) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  const auto pub = server.post("/api/community", ann.accessToken, post("Post", "Public", "hello all"));
  ASSERT_EQ(pub.status, 201) << pub.body;
  EXPECT_EQ(pub.json()["isMine"], true);
  EXPECT_EQ(pub.json()["authorDisplayName"], "Ann");
  server.post("/api/community", ann.accessToken, post("Post", "Private", "just me"));

  const auto everyoneForBen = server.get("/api/community?feed=everyone&take=30", ben.accessToken).json();
  ASSERT_EQ(everyoneForBen.size(), 1u);
  EXPECT_EQ(everyoneForBen[0]["body"], "hello all");
  // isMine is worked out for the reader: the same post was true in Ann's reply and is false in
  // Ben's.
  EXPECT_EQ(everyoneForBen[0]["isMine"], false);
  EXPECT_TRUE(server.get("/api/community?feed=mine", ben.accessToken).json().empty());
  const auto annMine = server.get("/api/community?feed=mine", ann.accessToken).json();
  ASSERT_EQ(annMine.size(), 2u);
  // The private post was made second, so it leads the newest-first list and is the one that take=1
  // returns below.
  EXPECT_EQ(annMine[0]["body"], "just me");

  // Paging: take limits, before continues after the given post.
  const auto first = server.get("/api/community?feed=mine&take=1", ann.accessToken).json();
  ASSERT_EQ(first.size(), 1u);
  // The cursor is the id of the last post received and is itself left out: after "just me" the
  // next page of one holds "hello all".
  const auto rest = server.get("/api/community?feed=mine&take=1&before=" + first[0]["id"].get<std::string>(), ann.accessToken).json();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]["body"], "hello all");
  // Out-of-range and unreadable counts, an unknown feed name and a cursor that matches no post are
  // all refused, with no fallback to a default.
  for (const auto* bad : {"?take=0", "?take=abc", "?feed=friends", "?before=unknown"}) {
    SCOPED_TRACE(bad);
    expectError(server.get(std::string("/api/community") + bad, ann.accessToken), 400);
  }
}

TEST(Community, OnlyAuthorsEditOrDeleteAndPrivatePostsStayHidden) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  const std::string publicId = server.post("/api/community", ann.accessToken, post("Post", "Public", "a")).json()["id"];
  const std::string privateId = server.post("/api/community", ann.accessToken, post("Post", "Private", "b")).json()["id"];

  // Ben can read this post, so he is told that the change is forbidden; the private one below
  // answers as if it did not exist.
  expectError(server.call("PUT", "/api/community/" + publicId, ben.accessToken, post("Post", "Public", "mine now")), 403);
  expectError(server.call("DELETE", "/api/community/" + publicId, ben.accessToken), 403);
  // The body asks for Public, but the answer follows the stored visibility, which is still
  // Private.
  expectError(server.call("PUT", "/api/community/" + privateId, ben.accessToken, post("Post", "Public", "x")), 404);
  expectError(server.post("/api/community/" + privateId + "/reports", ben.accessToken, {{"reason", nullptr}}), 404);

  const auto madePublic = server.call("PUT", "/api/community/" + privateId, ann.accessToken, post("Post", "Public", "b2"));
  ASSERT_EQ(madePublic.status, 200);
  EXPECT_EQ(madePublic.json()["visibility"], "Public");
  // The count of two covers the post that was public from the start and the one just opened by the
  // edit, so it has to be taken before the delete below.
  EXPECT_EQ(server.get("/api/community?feed=everyone", ben.accessToken).json().size(), 2u);
  EXPECT_EQ(server.call("DELETE", "/api/community/" + publicId, ann.accessToken).status, 204);
  expectError(server.call("DELETE", "/api/community/" + publicId, ann.accessToken), 404);
}

// Who may do what to a public and a private post: the author, another member
// and a stranger without a session. Someone else's private post reads as
// absent (404), so its existence is never confirmed.
TEST(Community, AuthorOtherAndStrangerMatrix) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  struct Row {
    const char* who;
    const char* visibility;
    const char* action;
    int expected;
  };
  // Three callers, two visibilities and four actions give 24 rows. A stranger gets 401 in all
  // eight of theirs, whatever the visibility, and authors cannot report their own posts.
  const std::vector<Row> rows = {
      {"author", "Public", "read", 200},   {"author", "Public", "edit", 200},   {"author", "Public", "report", 400},
      {"author", "Public", "delete", 204}, {"author", "Private", "read", 200},  {"author", "Private", "edit", 200},
      {"author", "Private", "report", 400}, {"author", "Private", "delete", 204},
      {"other", "Public", "read", 200},    {"other", "Public", "edit", 403},    {"other", "Public", "report", 204},
      {"other", "Public", "delete", 403},  {"other", "Private", "read", 404},   {"other", "Private", "edit", 404},
      {"other", "Private", "report", 404}, {"other", "Private", "delete", 404},
      {"stranger", "Public", "read", 401}, {"stranger", "Public", "edit", 401}, {"stranger", "Public", "report", 401},
      {"stranger", "Public", "delete", 401}, {"stranger", "Private", "read", 401}, {"stranger", "Private", "edit", 401},
      {"stranger", "Private", "report", 401}, {"stranger", "Private", "delete", 401},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.who) + " " + row.action + " " + row.visibility);
    // Every row gets a new post, because an edit, a delete or a report would otherwise carry over
    // into the next row.
    const std::string id = server.post("/api/community", ann.accessToken, post("Post", row.visibility, "hello")).json()["id"];
    const std::string who = row.who;
    const std::string token = who == "author" ? ann.accessToken : who == "other" ? ben.accessToken : "";
    const std::string path = "/api/community/" + id;
    const std::string action = row.action;
    Reply reply;
    if (action == "read") reply = server.get(path, token);
    else if (action == "edit") reply = server.call("PUT", path, token, post("Post", row.visibility, "changed"));
    else if (action == "report") reply = server.post(path + "/reports", token, {{"reason", "Reported from community feed"}});
    else reply = server.call("DELETE", path, token);
    EXPECT_EQ(reply.status, row.expected) << reply.body;
    if (row.expected >= 400) expectError(reply, row.expected);
    // Whatever was tried, only an author's edit or delete changes the post.
    const auto stored = server.get(path, ann.accessToken);
    // The post is read back as Ann, who may see it under either visibility, so a 404 can only mean
    // that it was deleted.
    if (who == "author" && action == "delete") {
      EXPECT_EQ(stored.status, 404);
    } else {
      ASSERT_EQ(stored.status, 200);
      // For example, the author's edit leaves "changed", while Ben's refused edit of the public
      // post must leave "hello".
      EXPECT_EQ(stored.json()["body"], who == "author" && action == "edit" ? "changed" : "hello");
    }
  }
  // Ben never sees Ann's private posts in any feed.
  for (const auto* feed : {"everyone", "mine"})
    for (const auto& p : server.get(std::string("/api/community?feed=") + feed, ben.accessToken).json())
      EXPECT_EQ(p["visibility"], "Public");
}

TEST(Community, ReportsAreRecordedAndHideThePostFromTheReporter) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  const std::string id = server.post("/api/community", ann.accessToken, post("Post", "Public", "a")).json()["id"];
  expectError(server.post("/api/community/" + id + "/reports", ann.accessToken, {{"reason", "self"}}), 400);
  ASSERT_EQ(server.post("/api/community/" + id + "/reports", ben.accessToken, {{"reason", "Reported from community feed"}}).status, 204);
  // A repeated report is accepted again but adds nothing: the query below finds one row and no
  // second.
  EXPECT_EQ(server.post("/api/community/" + id + "/reports", ben.accessToken, {{"reason", nullptr}}).status, 204);

  auto st = server.db().prepare("SELECT reporter_id FROM post_reports WHERE post_id = ?1");
  st.bind(1, id);
  // This has to stop the test on failure, since the column read next needs a row to read from.
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), ben.id);
  EXPECT_FALSE(st.step());
  EXPECT_TRUE(server.get("/api/community?feed=everyone", ben.accessToken).json().empty());
  // The author still sees the post, so a report hides it for the reporter alone and does not take
  // it down.
  EXPECT_EQ(server.get("/api/community?feed=everyone", ann.accessToken).json().size(), 1u);
}

TEST(Community, KindsCarryWhatTheyNeed) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  nlohmann::json deck = {{"id", "deck-1"},
                         {"title", "Sunday"},
                         {"slides", {{{"verseRef", "notation-1"}, {"background", {{"type", "image"}, {"value", "x.png"}}}}}}};
  auto verse = post("FavouriteVerse", "Public", "So loved");
  // Community posts take a reference in display form, which the notes route refuses.
  verse["verseRef"] = "John 3:16";
  auto verseWithoutRef = post("FavouriteVerse", "Public", "So loved");
  auto deckPost = post("NotationDeck", "Private", "");
  deckPost["deck"] = deck;
  // Copied after the deck is set, so it differs from the accepted post only in visibility. The 400
  // below therefore comes from making this deck public.
  auto publicImageDeck = deckPost;
  publicImageDeck["visibility"] = "Public";

  const auto v = server.post("/api/community", ann.accessToken, verse);
  ASSERT_EQ(v.status, 201) << v.body;
  EXPECT_EQ(v.json()["verseRef"], "John 3:16");
  const auto d = server.post("/api/community", ann.accessToken, deckPost);
  // The empty body is accepted for a deck, while a plain post with a blank body is among the
  // refused ones below.
  ASSERT_EQ(d.status, 201) << d.body;
  // The deck has to come back equal as JSON, with no member added, dropped or changed on the way.
  EXPECT_EQ(d.json()["deck"], deck);

  // In order: a favourite verse without its reference, the deck made public, a blank post, an
  // unknown kind and an unknown visibility.
  const std::vector<nlohmann::json> refused = {verseWithoutRef, publicImageDeck, post("Post", "Public", " "),
                                               post("Story", "Public", "x"), post("Post", "Friends", "x")};
  for (const auto& body : refused) {
    SCOPED_TRACE(body.dump());
    expectError(server.post("/api/community", ann.accessToken, body), 400);
  }
}

}  // namespace
}  // namespace orlavex::server::test
