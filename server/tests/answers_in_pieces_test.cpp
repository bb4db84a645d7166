// Large answers sent piece by piece: long lists from their rows, files from
// disk with byte ranges and validators. The memory figures are printed, not
// asserted (the machine is shared); what is asserted is that every answer
// arrives whole and exact, and that other clients are served meanwhile.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <thread>
#include <tuple>

#include "notes_store.hpp"
#include "support.hpp"
#include "util.hpp"

namespace orlavex::server::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Gives the process's resident memory in KiB, read from the VmRSS line of Linux's procfs.
// TestServer runs inside the test process, so the figure covers the server and the test's own
// strings together; callers therefore compare two readings taken around the step of interest.
// Without a readable file or that line the result is 0.
long residentKb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") return in >> value, value;
    // Drops the rest of the line, up to 4096 characters, so that the next word read is the
    // following line's key and not a value.
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// Sends `request` on a socket that takes in little at a time and reads nothing yet.
int slowReader(std::uint16_t port, const std::string& request) {
  const int fd = connectLoopback(port, 4096);
  if (fd < 0) throw std::runtime_error("cannot connect");
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // The caller owns the descriptor: either readToEnd closes it or the test must.
  return fd;
}

// Reads what is left of an answer until the server closes, then splits it as rawHttp does.
Reply readToEnd(int fd) {
  // The loop stops on an orderly close and on an error alike, so a cut answer shows up as a wrong
  // body in the caller's comparison. The request must have asked for "Connection: close", or the
  // loop would wait on an idle connection. The descriptor is closed here and must not be used
  // afterwards.
  std::string response;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) response.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  Reply reply;
  const auto headerEnd = response.find("\r\n\r\n");
  if (headerEnd == std::string::npos) throw std::runtime_error("no HTTP answer");
  // In "HTTP/1.1 200 OK" the three digits start at offset 9.
  reply.status = std::stoi(response.substr(9, 3));
  // Header names may come in any case, so the search runs on a lower-cased copy; the body is cut
  // from the untouched bytes.
  const std::string head = toLower(response.substr(0, headerEnd));
  reply.body = response.substr(headerEnd + 4);
  // Chunk sizes are part of the transfer and not of the content, so they must go before the body
  // can be compared byte for byte.
  if (head.find("transfer-encoding: chunked") != std::string::npos) reply.body = dechunked(reply.body);
  return reply;
}

// "Connection: close" makes the server end the connection after its answer, which is how readToEnd
// knows the answer is over.
std::string get(const std::string& target, const std::string& token) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " + token +
         "\r\n\r\n";
}

TEST(AnswersInPieces, SlowReadersOfALongNoteListHoldLittleMemoryWhileOthersAreServed) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  constexpr int kNotes = 2000;
  {
    // 20,000 characters each (several scripts, so every byte length occurs), written straight to the records.
    const std::string text = [] {
      std::string t;
      // These take 1, 2, 3 and 4 bytes in UTF-8. Going round them 20,000 times gives 5,000 of
      // each, so a note's text is 50,000 bytes and the 2,000 notes hold about 95 MiB before any
      // JSON is added.
      const char* parts[] = {"a", "\xc3\xa9", "\xea\xb0\x80", "\xf0\x9f\x99\x8f"};
      for (int i = 0; i < 20000; ++i) t += parts[i % 4];
      return t;
    }();
    Transaction tx(server.db());
    for (int i = 0; i < kNotes; ++i) {
      Note note;
      note.id = newUuid();
      note.userId = ann.id;
      note.verseRef = "JHN.3.16";
      // The note's number comes first so that the checks on the first and last entry can tell
      // which note they are looking at.
      note.content = std::to_string(i) + text;
      note.tags = {"t" + std::to_string(i % 7)};
      // Pairs of notes share a creation time, so the order's second key matters between pieces.
      char at[40];
      // Notes 0 and 1 get 00:00:00, notes 2 and 3 get 00:00:01, and notes 1998 and 1999 get
      // 00:16:39. The zero-padded fields make text order the same as time order.
      std::snprintf(at, sizeof at, "2026-01-01T00:%02d:%02d.000Z", (i / 2) / 60, (i / 2) % 60);
      note.createdAt = note.updatedAt = at;
      insertNote(server.db(), note);
    }
    tx.commit();
  }
  // The reference answer, built in one go from the same rows the server will stream.
  const std::string want = wholeList(notesOf(server.db(), ann.id));
  const std::size_t listBytes = want.size();

  // Taken after the reference list is built, so that its memory is in both readings and cancels
  // out.
  const long before = residentKb();
  std::vector<int> readers;
  for (int i = 0; i < 6; ++i) readers.push_back(slowReader(server.port(), get("/api/notes", ann.accessToken)));
  std::this_thread::sleep_for(2s);  // the server writes what the sockets take, then waits
  const long growthKb = residentKb() - before;
  const auto started = std::chrono::steady_clock::now();
  // Sent while all six readers are stalled: a server thread stuck on writing to one of them would
  // show up here as a long wait.
  const auto other = server.get("/api/users/me", ann.accessToken);
  const auto waitedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[ figures ] a list of " << listBytes / (1024 * 1024) << " MiB, 6 slow readers: memory growth "
            << growthKb / 1024 << " MiB (the whole list each would be " << 6 * listBytes / (1024 * 1024)
            << " MiB); another request answered in " << waitedMs << " ms\n";
  EXPECT_EQ(other.status, 200);

  // Each reader still gets the whole list, byte for byte, once it reads (all
  // at once: a reader left waiting while the others read would stall).
  std::vector<std::future<Reply>> replies;
  // The launch policy matters: without it the library may defer each call until get(), which would
  // read the answers one after the other. The descriptor is captured by value because the loop
  // variable is gone by the time the thread uses it.
  for (int fd : readers) replies.push_back(std::async(std::launch::async, [fd] { return readToEnd(fd); }));
  for (auto& pending : replies) {
    const auto reply = pending.get();
    EXPECT_EQ(reply.status, 200);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both lists, some hundred
    // megabytes, on a mismatch.
    EXPECT_TRUE(reply.body == want) << "a streamed list differs from the whole list";
  }
  const auto list = json::parse(want);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kNotes));
  // Notes 1998 and 1999 share the newest time, so "1999" in front shows that the later one of a
  // pair is listed first. In the same way note 0 must come last, after note 1.
  EXPECT_EQ(list.front()["content"].get<std::string>().substr(0, 4), std::to_string(kNotes - 1));
  EXPECT_EQ(list.back()["content"].get<std::string>().substr(0, 1), "0");
}

TEST(AnswersInPieces, FeedsAndPlansSpanningSeveralPiecesKeepTheirOrderAndShape) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  // 40 posts of 20,000 characters fill several pieces of one feed page.
  for (int i = 0; i < 40; ++i) {
    const auto r = server.post("/api/community", ann.accessToken,
                               {{"kind", "Post"}, {"visibility", i % 3 == 0 ? "Private" : "Public"},
                                {"title", "Post " + std::to_string(i)}, {"body", std::string(20000, 'a' + i % 26)}});
    ASSERT_EQ(r.status, 201) << r.body;
  }
  // Posts 0, 3, 6 up to 39 are Private, which is 14 of the 40, so "everyone" has 26 to show while
  // "mine" has them all. The smaller takes check that the limit also holds when an answer is built
  // from pieces.
  for (const auto& [feed, take, expected] : {std::tuple{"mine", 100, 40}, std::tuple{"mine", 25, 25},
                                             std::tuple{"everyone", 100, 26}, std::tuple{"everyone", 7, 7}}) {
    SCOPED_TRACE(std::string(feed) + " take " + std::to_string(take));
    const auto reply =
        server.get("/api/community?feed=" + std::string(feed) + "&take=" + std::to_string(take), ann.accessToken);
    ASSERT_EQ(reply.status, 200);
    const auto posts = reply.json();
    ASSERT_EQ(posts.size(), static_cast<std::size_t>(expected));
    // One above the highest post number, so the first comparison holds for any post.
    int last = 40;
    for (const auto& post : posts) {
      // Skips "Post " to get the number. Demanding a strict fall from post to post catches a wrong
      // order as well as a post repeated where two pieces meet.
      const int n = std::stoi(post["title"].get<std::string>().substr(5));
      EXPECT_LT(n, last) << "newest first, each post once";
      last = n;
      EXPECT_EQ(post["body"].get<std::string>().size(), 20000u);
    }
  }

  // Plans with long descriptions and many days: the list is the plans' own records, newest first.
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    const auto plan = server.post("/api/plans", ann.accessToken,
                                  {{"title", "Plan " + std::to_string(i)}, {"description", std::string(4000, 'd')},
                                   {"isPublic", false}});
    ASSERT_EQ(plan.status, 201) << plan.body;
    // Putting new ids in front keeps them newest first, the order the list is expected in, and
    // makes ids.front() the plan that the days below are added to.
    ids.insert(ids.begin(), plan.json()["id"].get<std::string>());
    // The answers to these requests are not looked at; a day that failed to arrive is noticed by
    // the count of 30 at the end.
    for (int day = 1; day <= 30; ++day)
      server.post("/api/plans/" + ids.front() + "/days", ann.accessToken,
                  {{"dayNumber", day}, {"title", std::string(200, 't')}, {"verseRefs", json::array({"PSA.119.1"})}});
  }
  const auto plans = server.get("/api/plans", ann.accessToken);
  ASSERT_EQ(plans.status, 200);
  const auto list = plans.json();
  ASSERT_EQ(list.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The single-plan answer serves as the reference, so the list must carry the same fields and
    // days as the plan does on its own.
    EXPECT_EQ(list[i], server.get("/api/plans/" + ids[i], ann.accessToken).json());
    EXPECT_EQ(list[i]["days"].size(), 30u);
  }
}

// Gives each test a folder of its own with one file of known bytes and a server that offers it.
// The folder has to exist before the server starts and outlive it, hence the order in SetUp and
// TearDown.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("orlavex-downloads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    // 3,146,245 bytes. The odd 517 at the end means the file does not divide evenly into pieces of
    // any even size, so a short last piece is covered.
    content_.resize(3 * 1024 * 1024 + 517);
    for (auto& c : content_) c = static_cast<char>(random());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server can look at it.
    std::ofstream(dir_ / "orlavex_0.2.0_amd64.deb", std::ios::binary).write(content_.data(), content_.size());
    server_ = std::make_unique<TestServer>([this](Settings& s) { s.downloadsDir = dir_.string(); });
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  Reply fetch(const std::string& method, const std::map<std::string, std::string>& headers = {}) {
    return server_->raw(method, "/downloads/orlavex_0.2.0_amd64.deb", "", headers);
  }

  std::filesystem::path dir_;
  std::string content_;
  // Held by pointer so that it can be built after the file is in place and destroyed before the
  // folder goes.
  std::unique_ptr<TestServer> server_;
};

TEST_F(Downloads, RangesValidatorsAndHeadAnswerAsHttpSays) {
  // This answer comes first because its tag and date feed the conditional requests in the table
  // below.
  const auto whole = fetch("GET");
  ASSERT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == content_);
  EXPECT_EQ(whole.header("content-length"), std::to_string(content_.size()));
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  const std::string etag = whole.header("etag");
  const std::string modified = whole.header("last-modified");
  ASSERT_FALSE(etag.empty());
  ASSERT_NE(modified.find(" GMT"), std::string::npos);
  const std::string size = std::to_string(content_.size());
  const std::size_t n = content_.size();

  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    int status;
    std::string body;          // expected body
    std::string contentRange;  // expected Content-Range, "" for none
  };
  // Both ends of a range count, so 0-99 is 100 bytes. With a size of 3,146,245 the last position
  // is 3,146,244, and "bytes=-500" becomes 3145745-3146244. For the 416 rows the empty body is a
  // filler; the loop checks the error body instead.
  const std::vector<Case> cases = {
      {"first bytes", {{"Range", "bytes=0-99"}}, 206, content_.substr(0, 100), "bytes 0-99/" + size},
      {"a middle range", {{"Range", "bytes=1000-1999"}}, 206, content_.substr(1000, 1000), "bytes 1000-1999/" + size},
      {"resuming to the end", {{"Range", "bytes=1048576-"}}, 206, content_.substr(1048576),
       "bytes 1048576-" + std::to_string(n - 1) + "/" + size},
      {"the last bytes", {{"Range", "bytes=-500"}}, 206, content_.substr(n - 500),
       "bytes " + std::to_string(n - 500) + "-" + std::to_string(n - 1) + "/" + size},
      {"an end past the file", {{"Range", "bytes=10-99999999"}}, 206, content_.substr(10),
       "bytes 10-" + std::to_string(n - 1) + "/" + size},
      {"a start past the end", {{"Range", "bytes=" + size + "-"}}, 416, "", "bytes */" + size},
      {"an empty suffix", {{"Range", "bytes=-0"}}, 416, "", "bytes */" + size},
      {"a backwards range is ignored", {{"Range", "bytes=9-2"}}, 200, content_, ""},
      {"another unit is ignored", {{"Range", "lines=1-2"}}, 200, content_, ""},
      {"several ranges get the whole file", {{"Range", "bytes=0-1,5-9"}}, 200, content_, ""},
      {"If-Range with the current tag", {{"Range", "bytes=0-9"}, {"If-Range", etag}}, 206, content_.substr(0, 10),
       "bytes 0-9/" + size},
      {"If-Range with the current date", {{"Range", "bytes=0-9"}, {"If-Range", modified}}, 206,
       content_.substr(0, 10), "bytes 0-9/" + size},
      {"If-Range of another version", {{"Range", "bytes=0-9"}, {"If-Range", "\"old-version\""}}, 200, content_, ""},
      {"If-None-Match with the current tag", {{"If-None-Match", etag}}, 304, "", ""},
      {"If-None-Match among others, weak", {{"If-None-Match", "\"x\", W/" + etag}}, 304, "", ""},
      {"If-None-Match with another tag", {{"If-None-Match", "\"x\""}}, 200, content_, ""},
      {"If-Modified-Since the same date", {{"If-Modified-Since", modified}}, 304, "", ""},
      {"If-Modified-Since long ago", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 200, content_, ""},
      {"If-None-Match decides over If-Modified-Since",
       {{"If-None-Match", "\"x\""}, {"If-Modified-Since", modified}}, 200, content_, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = fetch("GET", c.headers);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 416) {
      expectError(reply, 416);  // the usual refusal body, saying why
    } else {
      EXPECT_TRUE(reply.body == c.body) << "body of " << reply.body.size() << " bytes, expected " << c.body.size();
    }
    // Runs for the 200 and 304 rows too, where the expected text is empty, so a stray
    // Content-Range on them fails the test.
    EXPECT_EQ(reply.header("content-range"), c.contentRange);
    if (c.status == 206) {
      // For a partial answer the length is that of the part, not of the file.
      EXPECT_EQ(reply.header("content-length"), std::to_string(c.body.size()));
    }
    if (c.status != 416) {
      EXPECT_EQ(reply.header("etag"), etag);
    }
  }

  const auto head = fetch("HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), size);
  EXPECT_EQ(head.header("etag"), etag);
  EXPECT_TRUE(head.body.empty());
  // A range on HEAD changes status and length just as on GET, still without a body.
  const auto headRange = fetch("HEAD", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(headRange.status, 206);
  EXPECT_EQ(headRange.header("content-length"), "10");
  EXPECT_TRUE(headRange.body.empty());

  // A new release under the same name is a new version: the old tag no longer matches.
  std::this_thread::sleep_for(20ms);
  // Appending changes the size by one byte, and the pause above moves the modification time, so
  // either one can tell the versions apart.
  std::ofstream(dir_ / "orlavex_0.2.0_amd64.deb", std::ios::binary | std::ios::app).write("x", 1);
  EXPECT_EQ(fetch("GET", {{"If-None-Match", etag}}).status, 200);
}

TEST_F(Downloads, ABrokenDownloadResumesWhereItStopped) {
  const std::string request =
      "GET /downloads/orlavex_0.2.0_amd64.deb HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const int fd = connectLoopback(server_->port());
  ASSERT_GE(fd, 0);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string received;
  char buf[65536];
  // Stops after 1,228,800 bytes, headers included, well short of the 3,146,245 in the file, so the
  // connection is dropped in the middle of the body.
  while (received.size() < 1200 * 1024) {
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(got, 0);
    received.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);  // the line drops
  const auto headerEnd = received.find("\r\n\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  const std::string head = received.substr(0, headerEnd);
  // Its length is also the offset of the first missing byte: after 1,000,000 body bytes, positions
  // 0 to 999,999 are here and the next request starts at 1000000.
  const std::string part = received.substr(headerEnd + 4);
  const auto etagAt = toLower(head).find("etag: ");
  ASSERT_NE(etagAt, std::string::npos);
  // The name is found in a lower-cased copy, but the tag is cut from the original text because
  // tags are compared exactly. If it is the last header no line end follows; the count is then
  // huge and substr stops at the end of the string.
  const std::string etag = head.substr(etagAt + 6, head.find("\r\n", etagAt) - etagAt - 6);

  // If-Range makes the server send the part only while the tag still matches. A changed file would
  // answer 200 with everything, and gluing that to the first part would give a broken file.
  const auto rest = fetch("GET", {{"Range", "bytes=" + std::to_string(part.size()) + "-"}, {"If-Range", etag}});
  ASSERT_EQ(rest.status, 206);
  EXPECT_TRUE(part + rest.body == content_);
}

TEST_F(Downloads, SlowDownloadsHoldLittleMemoryAndOthersAreServed) {
  // Larger than what the sockets' own buffers take in.
  std::string big;
  while (big.size() < 48 * 1024 * 1024) big += content_;
  // Sixteen copies of the 3,146,245 bytes: fifteen make 47,193,675, still under 48 MiB, and the
  // sixteenth takes it to 50,339,920.
  std::ofstream(dir_ / "big.deb", std::ios::binary).write(big.data(), big.size());
  const std::string request = "GET /downloads/big.deb HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  // The big string is already in memory here, so it does not count as growth.
  const long before = residentKb();
  std::vector<int> slow;
  for (int i = 0; i < 8; ++i) slow.push_back(slowReader(server_->port(), request));
  std::this_thread::sleep_for(2s);
  const long growthKb = residentKb() - before;
  const auto other = fetch("GET");
  std::cout << "[ figures ] 8 slow downloads of a " << big.size() / (1024 * 1024) << " MiB file: memory growth "
            << growthKb / 1024 << " MiB (whole files would be " << 8 * big.size() / (1024 * 1024) << " MiB)\n";
  EXPECT_EQ(other.status, 200);
  EXPECT_TRUE(other.body == content_);
  // A slow client that keeps reading gets the whole file.
  const auto reply = readToEnd(slow.front());
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body == big);
  // Starts at 1 because readToEnd has closed the first one. The other seven are dropped halfway
  // through their answers, with the server still running.
  for (std::size_t i = 1; i < slow.size(); ++i) ::close(slow[i]);
}

}  // namespace
}  // namespace orlavex::server::test
