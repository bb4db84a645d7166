// Hostile clients against the real server binary, spawned on a free port and
// spoken to over real sockets: wrong-typed hub and REST fields, oversized and
// slow uploads, too many connections, a hub client that never reads. Each test
// ends by checking that the process is still alive and answers a normal request.
// Hub connections of ended sessions are driven here too, with the same client.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support.hpp"

namespace orlavex::server::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Puts the server under malformed, oversized, slow and overly numerous traffic, then measures what
// it answered and what it cost. ServerProcess owns a forked server and reads its memory and CPU
// use from /proc, so a test can compare figures before and after a load. HubClient holds one
// WebSocket connection and cuts incoming messages into records, while raw sockets send what an
// HTTP client would not. HostileHub tests share one server and register separate users where
// limits or memory are measured; HostileLoad tests start one each. The session test uses an
// in-process server instead, because it needs a changed setting.
constexpr char kRS = '\x1e';

// Construction returns only once the child has announced its port, so a test can connect at once.
// Destruction stops the child and deletes its data directory.
class ServerProcess {
 public:
  // Extra arguments follow the fixed ones. A maxFiles of 0 leaves the inherited descriptor limit
  // alone.
  explicit ServerProcess(const std::vector<std::string>& extraArgs = {}, rlim_t maxFiles = 0) {
    char tmpl[] = "/tmp/orlavex-hostile-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dataDir_ = tmpl;
    // Port 0 lets the kernel choose a free port, so servers of parallel test runs do not collide.
    // The real number is read from the child's output below.
    std::vector<std::string> args = {ORLAVEX_SERVER_BINARY, "--listen", "127.0.0.1:0", "--data", dataDir_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    // The child's standard output becomes the pipe's write end, which is how the announcement
    // reaches the parent. If execv fails, _exit leaves without running the parent's exit handlers
    // or flushing its copied buffers.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      // Set after the fork, so only the child is limited and the test keeps its own descriptors.
      // Resource limits survive execv.
      if (maxFiles) {
        rlimit limit{maxFiles, maxFiles};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      // execv wants a null-terminated array of writable pointers; they point into args, which must
      // stay unchanged until the call.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char ch;
    // The parent has closed its copy of the write end, so a child that dies early gives end of
    // file instead of a long wait. The 15 seconds apply to each byte, not to the whole line.
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 15000) == 1 && ::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    const auto colon = line.rfind(':');
    // A timeout, an early exit and an unexpected first line all end up in this check, and the
    // message shows whatever was printed.
    if (line.rfind("listening on http://", 0) != 0 || colon == std::string::npos)
      throw std::runtime_error("the server did not start: '" + line + "'");
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  }
  ~ServerProcess() {
    // The pid is signalled only while the child has not been reaped; afterwards the kernel may
    // give the number to another process. The blocking wait lets the server finish before its
    // files are removed.
    if (alive()) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }

  std::uint16_t port() const { return port_; }
  // WNOHANG returns 0 while the child runs and its pid once it has ended, which also reaps it. A
  // second waitpid would then return -1, which would read as alive, so the result is remembered in
  // exited_.
  bool alive() {
    if (exited_) return false;
    int status = 0;
    exited_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
    return !exited_;
  }
  // Resident memory in KiB, from /proc.
  long rssKb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    long value = 0;
    // Takes the first word of each line and skips the rest until VmRSS turns up. Without that
    // line, for instance once the process has ended, the result is 0.
    while (in >> key) {
      if (key == "VmRSS:") return in >> value, value;
      in.ignore(1 << 12, '\n');
    }
    return 0;
  }
  // User plus system CPU time in clock ticks.
  long cpuTicks() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The command name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so counting starts after the last one. Adding 2 also skips the space, leaving
    // the state as the first field.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    // The state is field 3 of the line; skipping eleven fields, 3 to 13, leaves utime (14) and
    // stime (15) next.
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
  }

  // A null body is sent as an empty one, not as the text "null", and an empty token leaves out the
  // Authorization header.
  Reply call(const std::string& method, const std::string& target, const std::string& token = "",
             const nlohmann::json& body = nullptr) {
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    if (!token.empty()) headers["Authorization"] = "Bearer " + token;
    return rawHttp(port_, method, target, body.is_null() ? "" : body.dump(), headers);
  }
  // The address is derived from the name, so tests sharing a server use different names. Failures
  // throw because gtest's ASSERT macros cannot be used in a function that returns a value.
  Account registerUser(const std::string& name) {
    const auto r = call("POST", "/api/auth/register", "",
                        {{"email", name + "@example.org"}, {"password", kPassword}, {"displayName", name}});
    if (r.status != 200) throw std::runtime_error("registration failed: " + r.body);
    const auto j = r.json();
    return {j["user"]["id"], name + "@example.org", kPassword, j["accessToken"], j["refreshToken"], j["user"]};
  }
  // The plan is public and belongs to the token's user; only its id is handed back.
  std::string createPlan(const std::string& token, const std::string& title) {
    const auto r = call("POST", "/api/plans", token, {{"title", title}, {"description", nullptr}, {"isPublic", true}});
    if (r.status != 201) throw std::runtime_error("plan creation failed: " + r.body);
    return r.json()["id"];
  }

 private:
  std::string dataDir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  bool exited_ = false;
};

// A plain loopback socket, for clients that misbehave below HTTP.
int openSocket(std::uint16_t port, int receiveBuffer = 0) { return connectLoopback(port, receiveBuffer); }

// Whatever arrives on `fd` within `wait` (until the peer closes).
std::string readFor(int fd, std::chrono::milliseconds wait) {
  std::string got;
  // One deadline is fixed up front and the remaining time is recomputed each round, so a peer that
  // sends a byte now and then cannot prolong the read.
  const auto end = std::chrono::steady_clock::now() + wait;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed and a negative value an error; either way, what has arrived so
    // far is returned.
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// "HTTP/1.1 413 ..." gives 413 from the three characters at position 9. An empty or different
// answer gives 0, so a silent server shows up as a failed comparison and not as an exception.
int statusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

// A hub client speaking WebSocket with Boost.Beast; every read has a deadline.
class HubClient {
 public:
  // Connects and, unless told otherwise, completes the hub handshake.
  HubClient(std::uint16_t port, const std::string& token, bool handshake = true, int receiveBuffer = 0) {
    // The socket is opened by hand because a small receive buffer has to be set before connecting,
    // when TCP settles its window scaling.
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.open(tcp::v4());
    if (receiveBuffer) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    // Beast throws when the server answers anything but a successful upgrade, so a refused
    // connection surfaces as an exception from the constructor.
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/hubs/collaboration?access_token=" + token);
    ws_.text(true);
    // Tests that want to send a faulty first record pass false and skip this exchange.
    if (handshake) {
      send(R"({"protocol":"json","version":1})");
      const auto reply = next(5s);
      if (!reply || *reply != "{}") throw std::runtime_error("hub handshake failed");
    }
  }

  // The separator ends a record, so a message without it would leave the server waiting for the
  // rest.
  void send(const std::string& record) { ws_.write(asio::buffer(record + kRS)); }

  // The next record, or nullopt once the connection is closed or nothing came in time.
  std::optional<std::string> next(std::chrono::milliseconds wait) {
    // Queued records are handed out before anything is read from the network. The wait applies to
    // each read, so a message that completes no record starts a fresh one.
    while (records_.empty() && !closed_) {
      // would_block stands for "not finished": the handler overwrites it, so finding it after
      // run_for means that the time ran out.
      beast::error_code result = asio::error::would_block;
      ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) { result = ec; });
      ioc_.restart();
      ioc_.run_for(wait);
      if (result == asio::error::would_block) {
        // The handler refers to local variables, so it must run before this function returns.
        // Cancelling and then running the context to its end ensures that.
        beast::get_lowest_layer(ws_).socket().cancel();
        ioc_.restart();
        ioc_.run();
        closed_ = true;  // a cancelled read leaves the stream unusable
        timedOut_ = true;
        return std::nullopt;
      }
      if (result) {
        closed_ = true;
        break;
      }
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      std::size_t start = 0, end;
      // One message can carry several records: two records, each with its separator, put two
      // entries in the queue, and later calls return the second without reading.
      while ((end = text.find(kRS, start)) != std::string::npos) {
        records_.push_back(text.substr(start, end - start));
        start = end + 1;
      }
    }
    // Reached with an empty queue only when the connection has ended; records that came in before
    // the end are still delivered first.
    if (records_.empty()) return std::nullopt;
    auto record = records_.front();
    records_.pop_front();
    return record;
  }

  // Reads until a record containing `needle` (pings skipped); false if the connection ends first.
  bool awaitRecord(const std::string& needle, std::chrono::milliseconds wait = 5s) {
    // The wait restarts with each record, so the total may be longer than the argument. Records
    // passed over are discarded, so a test must await several in their order of arrival.
    while (const auto record = next(wait))
      if (record->find(needle) != std::string::npos) return true;
    return false;
  }
  bool closed() const { return closed_; }
  // True once the server has ended the connection (nothing more arrives).
  bool endsWithin(std::chrono::milliseconds wait) {
    // Drains the connection until next() gives up. That happens on a timeout as well, which
    // closedByServer() tells apart, so mere silence does not count as an ending.
    while (next(wait)) {
    }
    return closedByServer();
  }

 private:
  bool closedByServer() { return closed_ && !timedOut_; }
  // Declared before the stream, which is built on it and must be destroyed first.
  asio::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_{ioc_};
  beast::flat_buffer buffer_;
  std::deque<std::string> records_;
  bool closed_ = false;
  bool timedOut_ = false;  // closed_ because nothing came in time, not because the server ended it
};

// Type 1 is a call of a hub method. The id comes back in the completion, which is how tests pick
// out the answer to a particular call; args must be a JSON list.
std::string invocation(const std::string& id, const std::string& target, const nlohmann::json& args) {
  return nlohmann::json{{"type", 1}, {"invocationId", id}, {"target", target}, {"arguments", args}}.dump();
}

// The server, Ann and her plan are made once for the suite. Harm done by one test would therefore
// show in the next.
struct HostileHub : ::testing::Test {
  static inline std::unique_ptr<ServerProcess> server;
  static inline Account ann;
  static inline std::string plan;
  static void SetUpTestSuite() {
    server = std::make_unique<ServerProcess>();
    ann = server->registerUser("ann");
    plan = server->createPlan(ann.accessToken, "Gospels");
  }
  static void TearDownTestSuite() { server.reset(); }
};

TEST_F(HostileHub, WrongTypedFieldsEndOneConnectionNotTheServer) {
  const std::string ok = invocation("ok", "LeavePlan", {"no-such-plan"});
  // Only 40,000 characters, so the depth is what makes this record hard to parse, not its size.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  // An empty expect means that no particular record is awaited and the connection just has to end.
  struct Case {
    const char* name;
    bool handshake;  // the valid hub handshake first
    std::vector<std::string> records;
    const char* expect;  // a record containing this arrives before the connection ends
  };
  // Expected are an error record for a bad handshake, a close message (type 7) for a message that
  // cannot be read, and a text naming the problem for bad call arguments. 1e999 is valid JSON
  // syntax but beyond the range of a double. The case with stream items, pings and cancels ends in
  // a valid call, whose completion shows that the odd records left the connection usable.
  const std::vector<Case> cases = {
      {"handshake protocol as a number", false, {R"({"protocol":1,"version":1})"}, "\"error\""},
      {"handshake version as text", false, {R"({"protocol":"json","version":"1"})"}, "\"error\""},
      {"handshake as a list", false, {R"(["json",1])"}, "\"error\""},
      {"handshake that is not JSON", false, {R"({"protocol":)"}, "\"error\""},
      {"message type as text", true, {R"({"type":"1","target":"JoinPlan","arguments":["x"]})"}, "\"type\":7"},
      {"message type too large for any number", true, {R"({"type":1e999})"}, "\"type\":7"},
      {"invocation id as a number", true, {R"({"type":1,"invocationId":7,"target":"JoinPlan","arguments":["x"]})"}, "\"type\":7"},
      {"stream invocation id as an object", true, {R"({"type":4,"invocationId":{},"target":"x","arguments":[]})"}, "\"type\":7"},
      {"method name as a number", true, {R"({"type":1,"invocationId":"a","target":5,"arguments":[]})"}, "the method name must be a text"},
      {"arguments as an object", true, {R"({"type":1,"invocationId":"a","target":"JoinPlan","arguments":{"0":"x"}})"}, "must be a list"},
      {"plan id as a number", true, {invocation("a", "JoinPlan", {42})}, "Invalid arguments for JoinPlan"},
      {"verse reference as an object", true,
       {invocation("j", "JoinPlan", {plan}), invocation("a", "PushPresenterVerse", {plan, {{"book", "JHN"}}})},
       "the verse reference must be a text"},
      {"arguments nested twenty thousand deep", true,
       {R"({"type":1,"invocationId":"a","target":"BroadcastAnnotation","arguments":["p","v",)" + deep + "]}"}, "\"type\":7"},
      {"stream item, ping and cancel with odd fields", true,
       {R"({"type":2,"invocationId":"s","item":{"a":[1,null]}})", R"({"type":6,"extra":[{"x":true}]})",
        R"({"type":5,"invocationId":"s","reason":3})", ok},
       "\"invocationId\":\"ok\""},
      {"close with an error that is a number", true, {R"({"type":7,"error":5,"allowReconnect":"yes"})"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own connection, since many of them end it.
    HubClient client(server->port(), ann.accessToken, c.handshake);
    for (const auto& record : c.records) client.send(record);
    if (*c.expect) EXPECT_TRUE(client.awaitRecord(c.expect));
    else EXPECT_TRUE(client.endsWithin(5s));
    // Asserted inside the loop so that the case that stopped the server is the one named in the
    // failure.
    ASSERT_TRUE(server->alive());
  }
  // The server goes on as before: a new connection joins the plan, REST answers.
  HubClient fresh(server->port(), ann.accessToken);
  fresh.send(invocation("join", "JoinPlan", {plan}));
  const auto completion = fresh.next(5s);
  ASSERT_TRUE(completion);
  // Compares the whole record, so an added error field would fail as well.
  EXPECT_EQ(nlohmann::json::parse(*completion), (nlohmann::json{{"type", 3}, {"invocationId", "join"}}));
  EXPECT_EQ(server->call("GET", "/api/users/me", ann.accessToken).status, 200);
}

TEST_F(HostileHub, WrongTypedRestFieldsAreRefusedOneByOne) {
  struct Case {
    const char* method;
    const char* path;
    bool signedIn;
    // Kept as text and sent as it stands, so a body need not have the shape the route expects.
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST", "/api/auth/register", false, R"({"email":5,"password":"Passw0rd!","displayName":"x"})"},
      {"POST", "/api/auth/login", false, R"({"email":"ann@example.org","password":["Passw0rd!"]})"},
      {"POST", "/api/auth/refresh", false, R"({"refreshToken":{"a":1}})"},
      {"POST", "/api/plans", true, R"({"title":{"text":"x"},"isPublic":"yes"})"},
      {"POST", "/api/notes", true, R"([1,2,3])"},
      {"PUT", "/api/users/me", true, R"({"displayName":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    if (c.signedIn) headers["Authorization"] = "Bearer " + ann.accessToken;
    const auto reply = rawHttp(server->port(), c.method, c.path, c.body, headers);
    // Either refusal will do; what must not happen is a 500 or an accepted request.
    EXPECT_TRUE(reply.status == 400 || reply.status == 401) << reply.status << " " << reply.body;
    ASSERT_TRUE(server->alive());
  }
}

TEST_F(HostileHub, PerUserLimitsOnNegotiationsConnectionsAndJoins) {
  // A user of his own, because the limits below count per user and Ann's connections must not add
  // to them.
  const auto bob = server->registerUser("bob");
  const auto negotiate = [&] {
    const auto r = server->call("POST", "/hubs/collaboration/negotiate?negotiateVersion=1", bob.accessToken);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["connectionToken"].get<std::string>();
  };
  // The status of a WebSocket request for a negotiated id (101 when accepted).
  const auto upgrade = [&](const std::string& id) {
    // A raw socket lets the refusal status be read, where HubClient would throw.
    const int fd = openSocket(server->port());
    const std::string request = "GET /hubs/collaboration?id=" + id + "&access_token=" + bob.accessToken +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const int status = statusOf(readFor(fd, 1s));
    ::close(fd);
    return status;
  };
  // Abandoned negotiations are not kept without bound: the oldest gives way.
  const std::string first = negotiate();
  // With the one before and the one after, Bob has made 17 negotiations. The first must then be
  // forgotten and the newest still be valid.
  for (int i = 0; i < 15; ++i) negotiate();
  const std::string last = negotiate();
  EXPECT_EQ(upgrade(first), 404);
  EXPECT_EQ(upgrade(last), 101);
  std::this_thread::sleep_for(200ms);  // that connection is detached again

  std::vector<std::unique_ptr<HubClient>> open;
  for (int i = 0; i < 16; ++i) open.push_back(std::make_unique<HubClient>(server->port(), bob.accessToken));
  // Sixteen connections are open, so this id is valid and only the number of connections can be
  // the reason for the 429.
  EXPECT_EQ(upgrade(negotiate()), 429);
  open.pop_back();
  std::this_thread::sleep_for(200ms);  // the closed connection is detached
  // The constructor throws if the slot was not given back, so completing it is the check.
  open.push_back(std::make_unique<HubClient>(server->port(), bob.accessToken));

  // Joins count over all of the user's connections.
  for (int i = 0; i < 65; ++i) {
    const auto id = server->createPlan(bob.accessToken, "Plan " + std::to_string(i));
    // Joins go round the 16 connections, four each for the first 64. Number 64 (counting from 0)
    // lands on the first connection, which has only four, so its refusal shows that the limit is
    // counted per user.
    auto& client = *open[static_cast<std::size_t>(i) % open.size()];
    client.send(invocation("j", "JoinPlan", {id}));
    // Each plan is joined by one connection, so no announcement of another member comes before the
    // completion.
    const auto completion = client.next(5s);
    ASSERT_TRUE(completion);
    const auto j = nlohmann::json::parse(*completion);
    if (i < 64) EXPECT_FALSE(j.contains("error")) << i << " " << *completion;
    else EXPECT_NE(j.value("error", "").find("Leave one before joining another"), std::string::npos) << *completion;
  }
}

TEST_F(HostileHub, AConsumerThatNeverReadsIsDropped) {
  const auto cid = server->registerUser("cid");
  const std::string room = server->createPlan(cid.accessToken, "Room");
  HubClient pusher(server->port(), cid.accessToken);
  // A 4 KiB receive buffer leaves little room in the kernel, so unread frames soon pile up on the
  // server's side.
  HubClient sleeper(server->port(), cid.accessToken, true, 4096);
  for (auto* c : {&pusher, &sleeper}) {
    c->send(invocation("j", "JoinPlan", {room}));
    ASSERT_TRUE(c->awaitRecord("\"invocationId\":\"j\""));
  }
  // Taken after both joins, so that setting up the connections does not count as growth.
  const long before = server->rssKb();
  // 400 verse changes of 60 KB each (24 MB) to a client that reads none of them.
  const std::string verse(60 * 1024, 'v');
  const int pushes = 400;
  // The pushes carry no invocation id and so ask for no completion. The LeavePlan after them does:
  // its answer shows that the server has worked through the pushes sent before it on the same
  // connection.
  for (int i = 0; i < pushes; ++i)
    pusher.send(nlohmann::json{{"type", 1}, {"target", "PushPresenterVerse"}, {"arguments", {room, verse}}}.dump());
  pusher.send(invocation("last", "LeavePlan", {room}));
  ASSERT_TRUE(pusher.awaitRecord("\"invocationId\":\"last\"", 30s));
  // Measured before the sleeper reads anything, while whatever was buffered for it would still be
  // held.
  const long growthKb = server->rssKb() - before;
  std::cout << "[ figures ] server memory growth with a never-reading hub client: " << growthKb / 1024 << " MiB\n";
  int received = 0;
  // Only now does the sleeper read. It gets what was already on its way and then the end of the
  // connection, so fewer than 400 changes must arrive.
  while (const auto record = sleeper.next(3s))
    if (record->find("PresenterVerseChanged") != std::string::npos) ++received;
  EXPECT_LT(received, pushes) << "every frame was buffered for the client that never read";
  // The limit is 16 MiB, while keeping every frame would take about 23 MiB (400 times 60 KiB).
  EXPECT_LT(growthKb, 16 * 1024);
  EXPECT_TRUE(server->alive());
}

// A stolen device's or a signed-out device's live hub connections end with its
// session, not only its tokens; the same person's other devices stay connected.
// In-process, so that a reused refresh token counts as theft at once.
TEST(HubSessions, EndingOneSessionClosesOnlyItsConnections) {
  TestServer server([](Settings& s) { s.refreshReuseGraceSeconds = 0; });
  // Registering opens the first session and each login another, so one person has three at the
  // same time.
  const auto phone = server.registerUser("Ann", "ann@example.org");
  const auto laptop = server.login("ann@example.org");
  const auto tablet = server.login("ann@example.org");
  const auto created = server.post("/api/plans", phone.accessToken, {{"title", "Psalms"}, {"isPublic", false}});
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string plan = created.json()["id"];

  HubClient phoneHub(server.port(), phone.accessToken);
  HubClient laptopHub(server.port(), laptop.accessToken);
  HubClient tabletHub(server.port(), tablet.accessToken);
  // Each join is confirmed before any session ends, so the connections are known to be live and in
  // the plan.
  for (auto* hub : {&phoneHub, &laptopHub, &tabletHub}) {
    hub->send(invocation("j", "JoinPlan", {plan}));
    ASSERT_TRUE(hub->awaitRecord("\"invocationId\":\"j\""));
  }

  // Signing out on the phone ends the phone's connection.
  ASSERT_EQ(server.post("/api/auth/logout", phone.accessToken).status, 204);
  EXPECT_TRUE(phoneHub.awaitRecord("Your session has ended"));

  // The tablet's refresh token turns up again after it was rotated: its session ends.
  ASSERT_EQ(server.post("/api/auth/refresh", "", {{"refreshToken", tablet.refreshToken}}).status, 200);
  // The same token is used twice: the first use rotates it, and the second is refused and ends the
  // tablet's session.
  expectError(server.post("/api/auth/refresh", "", {{"refreshToken", tablet.refreshToken}}), 401);
  EXPECT_TRUE(tabletHub.awaitRecord("Your session has ended"));

  // The laptop is still signed in: it invokes, and a fresh connection of its
  // session joins the plan and hears it.
  HubClient second(server.port(), laptop.accessToken);
  second.send(invocation("j2", "JoinPlan", {plan}));
  ASSERT_TRUE(second.awaitRecord("\"invocationId\":\"j2\""));
  laptopHub.send(invocation("v", "PushPresenterVerse", {plan, "PSA.23.1"}));
  std::optional<std::string> done;  // the second connection's arrival is announced first
  // awaitRecord() would discard the record it finds; this loop keeps it, so that the completion
  // can be checked for an error. On a timeout done is empty and the assertion fails.
  while ((done = laptopHub.next(5s)) && done->find("\"invocationId\":\"v\"") == std::string::npos) {
  }
  ASSERT_TRUE(done);
  EXPECT_FALSE(nlohmann::json::parse(*done).contains("error")) << *done;
  EXPECT_TRUE(second.awaitRecord("PSA.23.1"));

  // A connection opened with an access token of an ended session is refused outright.
  EXPECT_THROW(HubClient(server.port(), phone.accessToken), std::exception);
}

// Opens `count` sockets that each send `head` and then up to `bodyBytes` bytes
// of `filler`, round robin, without ever reading; returns the sockets.
std::vector<int> holdSockets(std::uint16_t port, int count, const std::string& head, std::size_t bodyBytes,
                             const std::string& filler) {
  // The two lists run in parallel: sent[i] counts the body bytes written to fds[i]. Sockets that
  // could not be opened are in neither, so fewer than count may come back.
  std::vector<int> fds;
  std::vector<std::size_t> sent;
  for (int i = 0; i < count; ++i) {
    const int fd = openSocket(port);
    if (fd < 0) continue;
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    fds.push_back(fd);
    sent.push_back(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Stops when all bodies are sent, when nothing moves even after a pause, or after 20 seconds,
  // whichever comes first.
  for (bool progress = true; progress && std::chrono::steady_clock::now() < deadline;) {
    progress = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (sent[i] >= bodyBytes) continue;
      const ssize_t n = ::send(fds[i], filler.data(), std::min(filler.size(), bodyBytes - sent[i]), MSG_NOSIGNAL);
      // A full send buffer (EAGAIN) is left for the next round and is not an error.
      if (n > 0) {
        sent[i] += static_cast<std::size_t>(n);
        progress = true;
      } else if (n < 0 && errno != EAGAIN) {
        // Counting the whole body as sent makes later rounds skip this socket.
        sent[i] = bodyBytes;  // refused and closed by the server
      }
    }
    if (!progress) {
      std::this_thread::sleep_for(300ms);  // the server may still be reading
      // The first socket that takes data again restarts the rounds. Finished ones ask to send zero
      // bytes, which does not count as progress.
      for (std::size_t i = 0; i < fds.size() && !progress; ++i) {
        const ssize_t n = ::send(fds[i], filler.data(), std::min(filler.size(), bodyBytes - sent[i]), MSG_NOSIGNAL);
        if (n > 0) sent[i] += static_cast<std::size_t>(n), progress = true;
      }
    }
  }
  // The sockets are still open, so the load persists while the caller measures; closing them is
  // the caller's task.
  return fds;
}

TEST(HostileLoad, OversizedAndSlowUploadsStayBoundedWhileOthersAreServed) {
  // Every client here shares one address; this test is about their memory, not their number.
  ServerProcess server({"--max-connections-per-address", "1024"});
  const auto ann = server.registerUser("ann");
  const long before = server.rssKb();
  // Chunk sizes are hexadecimal: 4000 is the 16,384 bytes that follow. With its framing a chunk
  // takes 16,392 bytes, so four of them fill the 64 KiB asked for below. No zero-length chunk
  // follows, so the body has no end.
  std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
  std::string filler(64 * 1024, 'x');
  std::string chunks;
  while (chunks.size() < 64 * 1024) chunks += chunk;
  const std::string host = "Host: 127.0.0.1\r\n";
  // 100 that never finish their header, 100 oversized anonymous notes, 100 endless chunked sign-ins.
  auto slow = holdSockets(server.port(), 100, "GET /api/users/me HTTP/1.1\r\n" + host + "X-Slow: ", 0, filler);
  // The header promises 4,000,000 bytes, of which at most 1 MiB is ever offered.
  auto notes = holdSockets(server.port(), 100,
                           "POST /api/notes HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 4000000\r\n\r\n",
                           1024 * 1024, filler);
  auto logins = holdSockets(server.port(), 100,
                            "POST /api/auth/login HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
                            1024 * 1024, chunks);
  // All 300 connections are still held at this point, so memory kept per client is included.
  const long growthKb = server.rssKb() - before;
  std::cout << "[ figures ] server memory growth with 300 slow or oversized clients: " << growthKb / 1024 << " MiB\n";

  const auto normal = server.call("GET", "/api/users/me", ann.accessToken);
  EXPECT_EQ(normal.status, 200);
  // Up to 200 MiB of body data was offered, so a server that stored it all would be far above this
  // limit.
  EXPECT_LT(growthKb, 64 * 1024);
  // The anonymous uploads were refused from their header; the endless body at its limit.
  EXPECT_EQ(statusOf(readFor(notes[0], 2s)), 401);
  EXPECT_EQ(statusOf(readFor(logins[0], 2s)), 413);
  for (auto* group : {&slow, &notes, &logins})
    for (int fd : *group) ::close(fd);
  EXPECT_TRUE(server.alive());
}

TEST(HostileLoad, RequestsAreRefusedFromTheHeaderByRoute) {
  ServerProcess server;
  const auto ann = server.registerUser("ann");
  struct Case {
    const char* name;
    // Holds the header only; Content-Length announces a body that is never sent.
    std::string request;
    int status;
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  // The cases also fix which check wins. An unknown address gives 404 despite the huge length. A
  // missing or forged token gives 401 at 3,000,000 bytes, while the sign-in route, which needs no
  // token, gives 413 for the same length.
  const std::vector<Case> cases = {
      {"unknown address with a large body", "POST /api/nowhere HTTP/1.1\r\n" + host + "Content-Length: 100000000\r\n\r\n", 404},
      {"signed-in address without a token", "PUT /api/users/me HTTP/1.1\r\n" + host + "Content-Length: 3000000\r\n\r\n", 401},
      {"signed-in address with a forged token",
       "POST /api/notes HTTP/1.1\r\n" + host + "Authorization: Bearer abc.def.ghi\r\nContent-Length: 3000000\r\n\r\n", 401},
      {"body above the address's limit",
       "POST /api/notes HTTP/1.1\r\n" + host + "Authorization: Bearer " + ann.accessToken +
           "\r\nContent-Length: 100000000\r\n\r\n",
       413},
      {"sign-in above its limit", "POST /api/auth/login HTTP/1.1\r\n" + host + "Content-Length: 3000000\r\n\r\n", 413},
      {"header larger than allowed", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(64 * 1024, 'h') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = openSocket(server.port());
    ::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL);
    // A server that waited for the body would send nothing within the five seconds, and the status
    // would be 0.
    EXPECT_EQ(statusOf(readFor(fd, 5s)), c.status);  // answered without the body ever being sent
    ::close(fd);
  }
  EXPECT_TRUE(server.alive());
}

TEST(HostileLoad, ConnectionsBeyondTheCapAreTurnedAwayAndServiceResumes) {
  ServerProcess server({"--max-connections", "32"});
  std::vector<int> held;
  // Idle sockets that send nothing still count towards the cap, so these fill it.
  for (int i = 0; i < 32; ++i) held.push_back(openSocket(server.port()));
  // Gives the server time to accept them all; otherwise the request below might still find a free
  // place.
  std::this_thread::sleep_for(300ms);
  const auto refused = rawHttp(server.port(), "GET", "/api/users/me");
  expectError(refused, 503);
  for (int fd : held) ::close(fd);
  int status = 503;
  // The server notices the closed sockets in its own time, so the request is repeated for about
  // five seconds until it gets something other than 503.
  for (int attempt = 0; attempt < 50 && status == 503; ++attempt) {
    std::this_thread::sleep_for(100ms);
    status = rawHttp(server.port(), "GET", "/api/users/me").status;
  }
  // The request carries no token, so 401 is the normal answer and shows that requests are handled
  // again.
  EXPECT_EQ(status, 401);
}

TEST(HostileLoad, RunningOutOfDescriptorsNeitherSpinsNorStops) {
  // With 64 descriptors for everything the server opens, the 100 connections below cannot all be
  // accepted.
  ServerProcess server({}, 64);
  std::vector<int> held;
  for (int i = 0; i < 100; ++i) held.push_back(openSocket(server.port()));  // queued by the kernel beyond the limit
  std::this_thread::sleep_for(500ms);
  // Counting starts after half a second of settling, so the cost of accepting the first
  // connections is left out.
  const long startTicks = server.cpuTicks();
  std::this_thread::sleep_for(1s);
  const long ticks = server.cpuTicks() - startTicks;
  std::cout << "[ figures ] CPU ticks in one second while out of descriptors: " << ticks << " of "
            << ::sysconf(_SC_CLK_TCK) << "\n";
  // Half of one core is the limit: at 100 ticks a second, fewer than 50. A loop that retried
  // accept without pausing would use nearly the whole second.
  EXPECT_LT(ticks, ::sysconf(_SC_CLK_TCK) / 2) << "the accept loop spins";
  for (int fd : held)
    if (fd >= 0) ::close(fd);
  int status = 0;
  for (int attempt = 0; attempt < 50 && status != 401; ++attempt) {
    // While the server works through the queued connections, a request may fail at socket level
    // and throw. That counts as one more attempt, with a short pause before the next.
    try {
      status = rawHttp(server.port(), "GET", "/api/users/me").status;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_EQ(status, 401);
  EXPECT_TRUE(server.alive());
}

}  // namespace
}  // namespace orlavex::server::test
