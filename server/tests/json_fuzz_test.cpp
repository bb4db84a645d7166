// Seeded mutation fuzzing of the JSON bodies the REST routes read: thousands
// of broken, retyped, truncated and oddly nested bodies go through the real
// router in-process, and every one must get a readable refusal or a success,
// never a server error. The seed is fixed so a failure repeats.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app.hpp"
#include "support.hpp"

namespace orlavex::server::test {
namespace {

using nlohmann::json;

// Runs the application in-process on a throwaway data directory and sends it damaged copies of a
// few well-formed bodies. A user is registered and a plan created first, because the rounds need
// that access token and plan id. Each round picks a seed body, then either swaps values inside the
// JSON tree or damages its serialised text, and checks the answer. A single generator feeds these
// choices in sequence, so adding or removing one draw changes the bodies that follow it.
class InProcess {
 public:
  InProcess() {
    // mkdtemp writes the chosen name over the XXXXXX, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orlavex-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    Settings s;
    s.dataDir = dir_ + "/data";
    app_ = std::make_unique<App>(s);
  }
  ~InProcess() {
    // Members are destroyed only after this body ends, so without the reset the directory would be
    // removed while the application still existed.
    app_.reset();
    std::filesystem::remove_all(dir_);
  }

  HttpResponse send(const std::string& method, const std::string& target, const std::string& body,
                    const std::string& token = "") {
    HttpRequest r;
    r.method = method;
    r.target = target;
    parseTarget(target, r.segments, r.query);
    r.headers["content-type"] = "application/json";
    if (!token.empty()) r.headers["authorization"] = "Bearer " + token;
    r.body = body;
    HttpResponse answer;
    bool answered = false;
    // Without a network layer offloaded work runs in place, so the answer is here on return.
    app_->handle(r, [&](HttpResponse response) {
      answer = std::move(response);
      answered = true;
    });
    // The callback writes to locals of this call by reference, so it has to run before the return;
    // a request left unanswered fails the test here.
    if (!answered) throw std::runtime_error("no answer for " + method + " " + target);
    return answer;
  }

 private:
  std::string dir_;
  std::unique_ptr<App> app_;
};

json randomValue(std::mt19937& rng, int depth = 0) {
  // Arrays and objects are drawn only down to depth 3. At depth 4 the modulus is 7 and only
  // scalars remain, which ends the recursion after at most four nested containers.
  switch (rng() % (depth > 3 ? 7 : 9)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<std::int64_t>(rng()) - (1LL << 31);
    // The exponent runs from -1000 to 999. A draw of 2^31 scaled by 2^993 already overflows to
    // infinity, which the JSON library writes as null.
    case 3: return std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 2000) - 1000);
    case 4: return std::string(rng() % 40, static_cast<char>('a' + rng() % 26));
    // The explicit length keeps the NUL; without it the string would end after two bytes.
    case 5: return std::string("\xff\xfe\x00\x01", 4);  // not UTF-8
    case 6: return "JHN.3.16";
    case 7: {
      json a = json::array();
      for (unsigned i = rng() % 4; i > 0; --i) a.push_back(randomValue(rng, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      for (unsigned i = rng() % 4; i > 0; --i)
        o[std::string(1, static_cast<char>('a' + rng() % 26))] = randomValue(rng, depth + 1);
      return o;
    }
  }
}

// Replaces one member somewhere in the document with a value of any type.
void retype(json& doc, std::mt19937& rng) {
  json* at = &doc;
  // Each level is left for a deeper one with a chance of about two in three. Stopping at once
  // replaces the whole document, so a body can also be a bare number or null.
  while ((at->is_object() || at->is_array()) && !at->empty() && rng() % 3 != 0) {
    auto it = at->begin();
    std::advance(it, rng() % at->size());
    at = &*it;
  }
  *at = randomValue(rng);
}

std::string mutateText(std::string text, std::mt19937& rng) {
  static const std::string tokens[] = {"{", "}", "[", "]", "\"", "\\", ":", ",", "\\u0000", "\\ud800", "1e999",
                                       "-0", "null", "true", std::string(1, '\0'), "\xc3"};
  const unsigned edits = 1 + rng() % 4;
  // An erase or a resize to 0 can empty the text, and the next position would then be taken modulo
  // zero, so the edits stop there.
  for (unsigned e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = rng() % text.size();
    switch (rng() % 4) {
      case 0: text[at] = static_cast<char>(rng() % 256); break;
      case 1: text.insert(at, tokens[rng() % std::size(tokens)]); break;
      case 2: text.erase(at, 1 + rng() % 8); break;
      default: text.resize(at); break;
    }
  }
  return text;
}

TEST(JsonBodyFuzz, EveryMutatedBodyGetsAReadableAnswerAndNeverAServerError) {
  InProcess app;
  const auto reg = app.send("POST", "/api/auth/register",
                            json{{"email", "ann@example.org"}, {"password", kPassword}, {"displayName", "Ann"}}.dump());
  ASSERT_EQ(reg.status, 200) << reg.body;
  const std::string token = json::parse(reg.body)["accessToken"];
  const auto plan = app.send("POST", "/api/plans", json{{"title", "Lent"}}.dump(), token);
  ASSERT_EQ(plan.status, 201);
  const std::string planId = json::parse(plan.body)["id"];
  // A list of pairs that start with a string becomes an object, so the extra braces around the
  // slide and the element make arrays of one object each.
  json deck = {{"id", "deck-1"}, {"title", "Sunday"},
               {"slides", {{{"title", "One"}, {"background", {{"type", "solid"}, {"value", "#000"}}},
                            {"elements", {{{"id", "el-1"}, {"kind", "text"}, {"x", 1}, {"text", "Hi"}}}}}}}};
  const std::vector<std::tuple<std::string, std::string, json>> seeds = {
      {"POST", "/api/notes", {{"verseRef", "JHN.3.16"}, {"content", "Love"}, {"tags", {"a", "b"}}, {"isShared", true}}},
      {"POST", "/api/plans", {{"title", "Advent"}, {"description", "d"}, {"isPublic", true}}},
      {"POST", "/api/plans/" + planId + "/days", {{"dayNumber", 1}, {"title", "Day"}, {"verseRefs", {"JHN.1.1"}}}},
      {"POST", "/api/community",
       {{"kind", "NotationDeck"}, {"visibility", "Public"}, {"title", "t"}, {"body", ""}, {"tags", json::array()},
        {"deck", deck}}},
      {"POST", "/api/community", {{"kind", "FavouriteVerse"}, {"visibility", "Private"}, {"body", "b"}, {"verseRef", "John 3:16"}}},
      {"PUT", "/api/users/me", {{"displayName", "Ann"}}},
      {"POST", "/api/auth/refresh", {{"refreshToken", "x"}}},
  };
  std::mt19937 rng(20250301);
  constexpr int kInputs = 3000;
  for (int i = 0; i < kInputs; ++i) {
    const auto& [method, target, seed] = seeds[rng() % seeds.size()];
    std::string body;
    if (rng() % 2 == 0) {
      json doc = seed;
      for (unsigned n = 1 + rng() % 3; n > 0; --n) retype(doc, rng);
      // Retyped strings may hold bytes that are not UTF-8, on which a strict dump throws.
      // Replacement keeps the body writable, so raw bad bytes reach the router through mutateText
      // instead.
      body = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    } else {
      body = mutateText(seed.dump(), rng);
    }
    const auto r = app.send(method, target, body, token);
    SCOPED_TRACE(method + " " + target + " " + body.substr(0, 200));
    ASSERT_LT(r.status, 500) << r.body;
    if (r.status >= 400) {
      // With exceptions off, an unreadable answer parses to a discarded value that is not an
      // object, so the assertion fails and prints the body.
      const auto j = json::parse(r.body, nullptr, false);
      ASSERT_TRUE(j.is_object() && j["title"].is_string() && j["description"].is_string()) << r.body;
    }
  }
}

}  // namespace
}  // namespace orlavex::server::test
