// Notation decks in community posts: checked against the notation model when
// written, summarised for feed cards, and read whole only one post at a time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "decks.hpp"
#include "support.hpp"

namespace orlavex::server::test {
namespace {

using nlohmann::json;

// Drives a server through its community-post API with slide decks, valid and malformed, and checks
// the status codes and the JSON that comes back. The builders nest: slide() makes one valid slide,
// deck() numbers several of them, and deckPost() wraps a deck in a post body. Tests change one
// part of an otherwise valid deck, so a refusal points at that part. Ids and timestamps are fixed,
// which lets a test compare the server's answer with a freshly built deck. The last test goes
// round the API and writes the SQLite file by hand before a server starts on it.
json slide(const std::string& title, json background = {{"type", "solid"}, {"value", "#111827"}, {"textTone", "light"}}) {
  return {{"source", "notation"},
          {"verseRef", "notation-" + title},
          {"title", title},
          {"text", title},
          {"background", background},
          {"elements",
           {{{"id", "el-1"}, {"kind", "text"}, {"x", 10}, {"y", 14}, {"width", 80}, {"height", 14}, {"fontSize", 74},
             {"color", "#ffffff"}, {"align", "center"}, {"fontWeight", "bold"}, {"text", title}},
            {{"id", "el-2"}, {"kind", "verse"}, {"x", 12}, {"y", 40}, {"width", 76}, {"height", 24}, {"fontSize", 42},
             {"color", "#ffffff"}, {"align", "center"}, {"fontWeight", "regular"}, {"reference", "John 3:16"},
             {"text", "For God so loved the world"}, {"translation", "KJV"}, {"showReference", true}}}}};
}

// Slides are numbered from 1, so deck(2) holds "Slide 1" and "Slide 2". A test can then tell which
// slide a summary took.
json deck(std::size_t slides = 3) {
  json d = {{"id", "deck-1"}, {"title", "Sunday"}, {"slides", json::array()},
            {"createdAt", "2025-03-01T09:00:00.000Z"}, {"updatedAt", "2025-03-01T09:00:00.000Z"}};
  for (std::size_t i = 0; i < slides; ++i) d["slides"].push_back(slide("Slide " + std::to_string(i + 1)));
  return d;
}

// The post's own title differs from the deck's "Sunday" on purpose: a summary that picked up the
// post title instead would fail the feed test.
json deckPost(const json& d, const char* visibility = "Public") {
  return {{"kind", "NotationDeck"}, {"visibility", visibility}, {"title", "Sunday recap"}, {"body", ""},
          {"verseRef", nullptr}, {"tags", json::array()}, {"deck", d}};
}

TEST(Decks, FeedsCarryTheCardSummaryAndThePostCarriesTheWholeDeck) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  const auto created = server.post("/api/community", ann.accessToken, deckPost(deck(3)));
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = created.json()["id"];

  const auto feed = server.get("/api/community?feed=everyone", ben.accessToken).json();
  ASSERT_EQ(feed.size(), 1u);
  // The key may be present, but its value must be null; only the summary travels with a feed.
  EXPECT_TRUE(feed[0]["deck"].is_null());
  const auto summary = feed[0]["deckSummary"];
  EXPECT_EQ(summary["id"], "deck-1");
  EXPECT_EQ(summary["title"], "Sunday");
  EXPECT_EQ(summary["slideCount"], 3);
  // Compares the whole slide, background and both elements included, so a trimmed or reordered
  // copy would fail.
  EXPECT_EQ(summary["firstSlide"], slide("Slide 1"));

  const auto whole = server.get("/api/community/" + id, ben.accessToken);
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.json()["deck"], deck(3));
  EXPECT_EQ(whole.json()["isMine"], false);

  // A private deck post is absent for everyone but its author.
  const std::string privateId =
      server.post("/api/community", ann.accessToken, deckPost(deck(1), "Private")).json()["id"];
  // A 404 rather than a 403 keeps Ben from learning that the id exists.
  expectError(server.get("/api/community/" + privateId, ben.accessToken), 404);
  EXPECT_EQ(server.get("/api/community/" + privateId, ann.accessToken).json()["deck"], deck(1));
}

TEST(Decks, ThatDoNotFitTheNotationModelAreRefused) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  // Each call builds its own two-slide deck before changing it, so no case carries over the damage
  // of another.
  auto with = [](const std::function<void(json&)>& change) {
    json d = deck(2);
    change(d);
    return d;
  };
  const std::vector<std::pair<std::string, json>> cases = {
      {"no slides list", with([](json& d) { d["slides"] = "none"; })},
      {"no slides", with([](json& d) { d["slides"] = json::array(); })},
      {"too many slides", deck(decks::kMaxSlides + 1)},
      {"blank title", with([](json& d) { d["title"] = "  "; })},
      {"slide not an object", with([](json& d) { d["slides"][1] = 5; })},
      {"elements not a list", with([](json& d) { d["slides"][0]["elements"] = json::object(); })},
      {"too many elements", with([](json& d) {
         // The slide starts with two elements, so 23 more copies of the first make 25.
         for (int i = 0; i < 23; ++i) d["slides"][0]["elements"].push_back(d["slides"][0]["elements"][0]);
       })},
      {"unknown element kind", with([](json& d) { d["slides"][0]["elements"][0]["kind"] = "image"; })},
      {"position as text", with([](json& d) { d["slides"][0]["elements"][0]["x"] = "10"; })},
      {"overlong text", with([](json& d) { d["slides"][0]["elements"][0]["text"] = std::string(decks::kMaxText + 1, 'a'); })},
      {"background not an object", with([](json& d) { d["slides"][0]["background"] = "red"; })},
      {"public image background", with([](json& d) { d["slides"][1]["background"] = {{"type", "image"}, {"value", "https://x/y.png"}}; })},
      {"public data URL background", with([](json& d) { d["slides"][1]["background"] = {{"type", "solid"}, {"value", " DATA:image/png;base64,AA"}}; })},
  };
  for (const auto& [what, d] : cases) {
    SCOPED_TRACE(what);
    // The posts use the default visibility, Public. The last two background cases depend on that,
    // since an image background is accepted in a private post below.
    expectError(server.post("/api/community", ann.accessToken, deckPost(d)), 400);
  }
  // An empty list of Ann's own posts shows that the refused decks were not stored either.
  EXPECT_TRUE(server.get("/api/community?feed=mine", ann.accessToken).json().empty());

  // Only me may keep an image background, within the deck size cap.
  json image = deck(2);
  image["slides"][0]["background"] = {{"type", "image"}, {"value", "data:image/png;base64," + std::string(1000, 'A')}};
  EXPECT_EQ(server.post("/api/community", ann.accessToken, deckPost(image, "Private")).status, 201);
  // The padding alone is as long as the cap, so the deck around it must exceed it. The answer is
  // 413 for size, not the 400 given for a wrong shape.
  image["slides"][0]["background"]["value"] = "data:image/png;base64," + std::string(decks::kMaxDeckBytes, 'A');
  expectError(server.post("/api/community", ann.accessToken, deckPost(image, "Private")), 413);
}

TEST(Decks, PublicBackgroundsThatCouldFetchAnythingAreRefusedWithTheComposersWords) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  // The background goes on the second slide, so a check that looked only at the first would let
  // these through.
  auto withValue = [](const std::string& type, const std::string& value) {
    json d = deck(2);
    d["slides"][1]["background"] = {{"type", type}, {"value", value}, {"textTone", "light"}};
    return d;
  };
  // The declared type does not decide the outcome: "solid" and "gradient" are refused for what
  // their value contains. The spellings vary in letter case, spacing and vendor prefix. In the
  // escaped one, \72 is the hexadecimal code of "r" and the space ends the escape.
  const std::vector<std::pair<std::string, std::string>> fetching = {
      {"image", "https://example.org/a.png"},
      {"gradient", "linear-gradient(#000, #111), URL(https://example.org/a.png)"},
      {"motion", "radial-gradient(circle, red, transparent), url( 'x.png' )"},
      {"solid", "-webkit-image-set(\"https://example.org/a.png\" 1x)"},
      {"solid", "u\\72 l(https://example.org/a.png)"},  // a CSS escape spelling url(
      {"gradient", "linear-gradient(red, blue), data:image/png;base64,AA"},
  };
  for (const auto& [type, value] : fetching) {
    SCOPED_TRACE(value);
    const auto refused = server.post("/api/community", ann.accessToken, deckPost(withValue(type, value)));
    expectError(refused, 400);
    // A bare 400 could come from another rule, so the wording is checked to show that the
    // background rule refused it.
    EXPECT_NE(refused.json()["description"].get<std::string>().find("cannot include image or data URL"), std::string::npos);
    // The same deck stays the author's own business.
    EXPECT_EQ(server.post("/api/community", ann.accessToken, deckPost(withValue(type, value), "Private")).status, 201);
  }
  // Making a private image deck public is refused the same way.
  const std::string id = server.post("/api/community", ann.accessToken,
                                     deckPost(withValue("image", "data:image/png;base64,AA"), "Private")).json()["id"];
  // The stored deck is unchanged and only the visibility differs, so the check has to run on
  // updates as well as on creation.
  expectError(server.call("PUT", "/api/community/" + id, ann.accessToken, deckPost(withValue("image", "data:image/png;base64,AA"))), 400);
  // Presets and colours pass.
  for (const auto* value : {"#f8fafc", "rgba(2, 6, 23, 0.5)",
                            "radial-gradient(circle at 22% 28%, rgba(20, 184, 166, 0.58), transparent 34%), "
                            "linear-gradient(135deg, #08111f 0%, #111827 42%, #052e2b 100%)"}) {
    // Guards against a rule that is too broad: parentheses, commas and layered gradients are
    // legitimate. Plain colours are sent with the type "gradient" too.
    SCOPED_TRACE(value);
    EXPECT_EQ(server.post("/api/community", ann.accessToken, deckPost(withValue("gradient", value))).status, 201);
  }
}

TEST(Decks, APreviewTooLargeForACardIsLeftOut) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  json d = deck(2);
  // 100 KiB of padding fits the deck cap, as the 201 shows, but is too much for a feed card.
  d["slides"][0]["background"] = {{"type", "image"}, {"value", "data:image/png;base64," + std::string(100 * 1024, 'A')}};
  ASSERT_EQ(server.post("/api/community", ann.accessToken, deckPost(d, "Private")).status, 201);
  const auto feed = server.get("/api/community?feed=mine", ann.accessToken).json();
  ASSERT_EQ(feed.size(), 1u);
  // Only the preview is dropped; the summary itself and its slide count remain, so a card can
  // still be drawn.
  EXPECT_TRUE(feed[0]["deckSummary"]["firstSlide"].is_null());
  EXPECT_EQ(feed[0]["deckSummary"]["slideCount"], 2);
}

TEST(Decks, PostsStoredBeforeSummariesGetThemOnStart) {
  if (!testPostgresUrl().empty()) GTEST_SKIP() << "about SQLite files older servers wrote";
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/orlavex-decks-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/data");
  {
    // A file as an older server wrote it: posts without the summary column.
    sqlite3* db = nullptr;
    // The file name has to be the one the server opens in its data directory; otherwise it would
    // start on another database and find no row p1.
    ASSERT_EQ(sqlite3_open((dir + "/data/orlavex-server.db").c_str(), &db), SQLITE_OK);
    // The deck's JSON is pasted straight into the SQL literal. That works because the builders
    // produce no single quotes, which would end the literal early.
    const std::string sql =
        "CREATE TABLE community_posts (id TEXT PRIMARY KEY NOT NULL, author_id TEXT NOT NULL, kind TEXT NOT NULL, "
        "visibility TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL, verse_ref TEXT, tags TEXT NOT NULL, "
        "deck TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "INSERT INTO community_posts VALUES ('p1', 'u1', 'NotationDeck', 'Public', 't', '', NULL, '[]', '" +
        deck(4).dump() + "', 'x', 'x');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the server starts, so that two connections do not hold the file at once.
    sqlite3_close(db);
  }
  {
    // Starting the server is the step under test: no request is made, and the summary is read
    // straight from the table.
    TestServer server([&](Settings& s) { s.dataDir = dir + "/data"; });
    auto st = server.db().prepare("SELECT deck_summary FROM community_posts WHERE id = 'p1'");
    ASSERT_TRUE(st.step());
    const auto summary = json::parse(st.text(0));
    EXPECT_EQ(summary["slideCount"], 4);
    EXPECT_EQ(summary["title"], "Sunday");
  }
  // Runs after the inner block has destroyed the server, so the database is no longer in use when
  // its directory goes.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orlavex::server::test
