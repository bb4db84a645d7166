// The realtime plan hub: the SignalR hub protocol with JSON encoding over a
// WebSocket (handshake, record-separated messages, invocations with
// completions, close). Plans are groups; only a plan's participants join.
//
// The hub knows nothing about sockets: the network layer hands it received
// text and gives it two functions per connection, one that queues a frame for
// sending and one that closes the socket. All calls happen on the
// application strand.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "accounts.hpp"
#include "http_types.hpp"

namespace orlavex::server {

struct AppContext;
class SharedConnectionCounts;

class Hub {
 public:
  using Send = std::function<void(std::string frame)>;
  using Close = std::function<void()>;

  struct Admission {
    std::string userId;
    std::string sessionId;  // the sign-in whose access token opened the connection
    std::int64_t sessionVersion = 0;
  };

  // What one user may hold at once. A client that asks for more gets a clear
  // refusal; nothing a client sends can grow the server without bound.
  struct Limits {
    std::size_t connectionsPerUser = 16;
    std::size_t pendingPerUser = 16;       // negotiated ids not yet connected; the oldest is dropped
    std::size_t pendingTotal = 20000;      // all users together; beyond it negotiation is refused
    std::size_t joinsPerUser = 64;         // plan groups joined, over all of the user's connections
  };

  explicit Hub(AppContext& ctx);
  ~Hub();

  // Answer to POST /hubs/collaboration/negotiate?negotiateVersion=1.
  nlohmann::json negotiate(const User& user);
  // Checks a WebSocket request (access_token query value or bearer header,
  // and the negotiated id when given); on refusal fills `refusal`.
  std::optional<Admission> admit(const HttpRequest& request, HttpResponse& refusal);

  // 0 when the user already holds as many connections as allowed (several
  // admitted at once) or the session ended since admission; the caller then
  // closes the socket.
  std::uint64_t attach(const Admission& who, Send send, Close close);
  // Never throws: a message that cannot be handled closes its connection only.
  void receive(std::uint64_t connection, std::string_view text);
  void detach(std::uint64_t connection);

  // Hooks for the REST side.
  void planDeleted(const std::string& planId);
  void userSessionsEnded(const std::string& userId);
  // One sign-in ended (signed out on that device, or its refresh token was
  // stolen): its connections close, the user's other sessions keep theirs.
  void sessionEnded(const std::string& sessionId);

  // Several processes: `publish` carries this hub's group messages and
  // sign-outs to the others, whose hubs get them through fromOtherProcess().
  void shareWith(std::function<void(const std::string&)> publish);
  // A message another process's hub published; ignores its own.
  void fromOtherProcess(const std::string& message);
  // Several processes: the per-user connection limit counts every process's
  // connections in `counts` (this process's own when it cannot be reached).
  // It is asked on the strand at admission, attach, detach and each keep-alive
  // round; an answer is awaited half a second at most.
  void countConnectionsThrough(std::unique_ptr<SharedConnectionCounts> counts);

  // Keep-alive: a ping to every connection past its handshake (clients give up
  // after 30 s of silence). Also forgets negotiated ids nobody used and,
  // when shared with other processes, closes connections whose session ended.
  void pingAll();

  Limits& limits() { return limits_; }

  std::size_t connectionCount() const { return connections_.size(); }

 private:
  struct Connection {
    std::string userId;
    std::string sessionId;
    std::int64_t sessionVersion = 0;
    Send send;
    Close close;
    bool handshaken = false;
    bool closing = false;  // close requested; nothing more is read from it
    bool countedShared = false;  // holds an entry in the shared connection counts
    std::string buffer;
    std::set<std::string> plans;
  };
  struct Pending {
    std::string userId;
    std::int64_t createdAt = 0;
    std::uint64_t sequence = 0;  // order of negotiation (many fall in one second)
  };

  void handleMessage(std::uint64_t id, Connection& c, const std::string& record);
  void invoke(std::uint64_t id, Connection& c, const nlohmann::json& message);
  // Runs a hub method; returns an error text for the caller, or nullopt on success.
  std::optional<std::string> call(std::uint64_t id, Connection& c, const std::string& target,
                                  const nlohmann::json& args);
  void toOthersInPlan(std::uint64_t sender, const std::string& planId, const std::string& target,
                      nlohmann::json payload);
  void leave(std::uint64_t id, Connection& c, const std::string& planId);
  void toLocalGroup(const std::string& planId, const std::string& text, std::uint64_t except);
  void dropGroup(const std::string& planId);
  void closeUser(const std::string& userId);
  void closeSession(const std::string& sessionId);
  void share(nlohmann::json message);
  void closeWith(Connection& c, const std::string& error, bool allowReconnect);
  // False once the user is gone or deactivated, their sessions were all
  // revoked, or this connection's own session ended.
  bool stillSignedIn(const Connection& c);
  void expirePending(std::int64_t now);
  std::size_t connectionsOf(const std::string& userId) const;
  // Over every process when the counts are shared and reachable, else this process's.
  std::size_t liveConnectionsOf(const std::string& userId);
  std::string sharedEntry(std::uint64_t connection) const;
  void renewSharedCounts();
  std::size_t joinsOf(const std::string& userId) const;

  AppContext& ctx_;
  Limits limits_;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextPending_ = 1;
  std::map<std::uint64_t, Connection> connections_;
  std::map<std::string, std::set<std::uint64_t>> groups_;
  std::map<std::string, Pending> pending_;
  std::function<void(const std::string&)> publish_;
  std::string processId_;  // tells this process's own messages (and connection entries) apart
  std::unique_ptr<SharedConnectionCounts> sharedCounts_;
};

}  // namespace orlavex::server
