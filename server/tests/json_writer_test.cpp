// The streaming JSON writer must give the very bytes the general serialiser
// gives, awkward strings included, because lists written by it and single
// records written the other way reach the same clients; and the note list it
// writes straight from the rows must equal the records one by one.
#include <gtest/gtest.h>

#include <random>

#include "json_writer.hpp"
#include "notes_store.hpp"
#include "support.hpp"

namespace orlavex::server {
namespace {

using nlohmann::json;

std::string general(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

std::string streamed(const std::string& s) {
  std::string out = "x";  // something before, which a fallback must leave alone
  appendJsonString(out, s);
  return out.substr(1);
}

TEST(JsonWriter, StringsMatchTheGeneralSerialiser) {
  const std::string cases[] = {
      "",
      "plain words",
      "quote \" backslash \\ slash /",
      std::string("nul \0 inside", 12),
      "\b\f\n\r\t\x01\x1f",
      "\x7f" " delete stays",
      "Gnade und Friede, \xc3\xa9t\xc3\xa9, \xe2\x80\x94 \xf0\x9f\x99\x8f",  // 2, 3 and 4 byte sequences
      "lone continuation \x80 byte",
      "truncated \xe2\x80",
      "truncated at the end \xf0\x9f\x99",
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "surrogate \xed\xa0\x80 half",
      "past the last code point \xf4\x90\x80\x80",
      "\xff\xfe",
      "bad then good \xe2\x28\xa1 \xc3\xa9 then \"quoted\"\n",
  };
  for (const auto& s : cases) EXPECT_EQ(streamed(s), general(s)) << json(s).dump(-1, ' ', true, json::error_handler_t::replace);
}

TEST(JsonWriter, RandomBytesMatchTheGeneralSerialiser) {
  // Mostly text with escapes and multi-byte starts mixed in, so the bad
  // sequences land at every position; the seed is fixed so a failure repeats.
  std::mt19937 random(20261215);
  const std::string alphabet = std::string("ab \"\\\n\x01\x7f\0", 9) + "\xc3\xa9\xe2\x80\x94\xf0\x9f\x99\x8f\x80\xbf\xc0\xed\xa0\xf4\x90\xff";
  for (int round = 0; round < 5000; ++round) {
    std::string s(random() % 24, ' ');
    for (auto& c : s) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(streamed(s), general(s)) << "round " << round;
  }
}

TEST(JsonWriter, NestingAndScalarsMatchTheGeneralSerialiser) {
  std::string out;
  JsonWriter w(out);
  w.beginArray();
  w.beginObject().field("a", std::int64_t{-12}).field("b", true).key("c").null().key("d").beginArray().endArray();
  w.field("e", std::vector<std::string>{"x", "y\n"}).endObject();
  w.beginObject().endObject();
  w.value("last");
  w.endArray();
  const json expected = json::array(
      {{{"a", -12}, {"b", true}, {"c", nullptr}, {"d", json::array()}, {"e", {"x", "y\n"}}}, json::object(), "last"});
  EXPECT_EQ(out, expected.dump());
}

TEST(JsonWriter, OnlyCompactEscapeFreeStringArraysAreCopiedAsTheyAre) {
  const std::pair<std::string, bool> cases[] = {
      {R"([])", true},
      {R"(["study"])", true},
      {R"(["study","week1","\u00e9"])", false},  // an escape: read the long way
      {"[\"\xc3\xa9t\xc3\xa9\"]", true},
      {"[\"bad \xc3\"]", false},
      {R"(["a\"b"])", false},
      {R"([ "a"])", false},
      {R"(["a", "b"])", false},
      {R"(["a",1])", false},
      {R"(["a",])", false},
      {R"(["a"]x)", false},
      {R"(["a")", false},
      {R"(["a)", false},
      {R"([)", false},
      {R"({"a":"b"})", false},
      {"", false},
  };
  for (const auto& [text, copied] : cases) {
    EXPECT_EQ(isCompactStringArray(text), copied) << text;
    // Whatever is copied must be exactly what parsing and writing it again gives.
    if (copied) EXPECT_EQ(json::parse(text).dump(), text);
  }
}

TEST(NotesList, WrittenFromTheRowsEqualsEachRecordSerialised) {
  test::TestServer server;
  const auto reader = server.registerUser("Reader", "reader@example.org");
  const bool sqlite = !server.db().isPostgres();
  // Awkward content and tags as they might sit in the table, including tag
  // columns the server would not write itself. PostgreSQL refuses text that
  // is not UTF-8, so that row is for SQLite only.
  struct Row {
    std::string content;
    std::string storedTags;
    bool sqliteOnly = false;
  };
  const Row rows[] = {
      {"plain note", R"(["study","week1"])"},
      {"quotes \" and \\ and\ttabs\nand \x01 control", R"([])"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x99\x8f", "[\"gr\xc3\xa2\x63\x65\"]"},
      {"escaped tags", R"(["a\"b","line\nbreak","\u00e9"])"},
      {"spaced tags", R"([ "a" , "b" ])"},
      {"mixed tags", R"(["a",1,null,"b"])"},
      {"not a list", R"({"a":"b"})"},
      {"broken list", R"(["a")"},
      {"bad bytes \xff\xc3 here", "[\"bad \xc3\"]", true},
  };
  std::vector<Note> expected;
  int n = 0;
  for (const auto& row : rows) {
    if (row.sqliteOnly && !sqlite) continue;
    Note note;
    note.id = "00000000-0000-4000-8000-00000000000" + std::to_string(n);
    note.userId = reader.id;
    note.verseRef = "JHN.3." + std::to_string(n + 1);
    note.content = row.content;
    note.isShared = n % 2 == 1;
    note.createdAt = note.updatedAt = "2026-01-01T00:00:0" + std::to_string(n) + ".000Z";
    insertNote(server.db(), note);
    server.db().prepare("UPDATE notes SET tags = ?1 WHERE id = ?2").bindAll(row.storedTags, note.id).run();
    note.tags = storedTextList(row.storedTags);
    expected.insert(expected.begin(), note);  // newest first
    ++n;
  }
  auto list = json::array();
  for (const auto& note : expected) list.push_back(noteJson(note));
  const std::string want = list.dump(-1, ' ', false, json::error_handler_t::replace);

  EXPECT_EQ(wholeList(notesOf(server.db(), reader.id)), want);
  const auto reply = server.get("/api/notes", reader.accessToken);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, want);
}

}  // namespace
}  // namespace orlavex::server
