/*
 * Relays live reading-plan messages between WebSocket clients that speak SignalR's JSON protocol,
 * and closes connections whose sign-in has ended. A client normally passes through negotiate,
 * admit and attach in that order; its text then runs through receive, handleMessage, invoke and
 * call, until detach removes it. connections_ and groups_ describe this process alone: a joined
 * plan stands both in the connection's plans and in groups_, and the two must change together.
 * News for other processes leaves through share and arrives through fromOtherProcess, which acts
 * locally and publishes nothing. pingAll does the periodic upkeep.
 */
#include "hub.hpp"

#include <iostream>

#include "app.hpp"
#include "errors.hpp"
#include "hub_backplane.hpp"
#include "plans.hpp"
#include "sessions.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

const char* const kSessionEnded = "Your session has ended. Please sign in again.";
// Ends each record. JSON strings must escape control characters, so this byte cannot occur inside
// a valid record, and receive may split on it before parsing.
constexpr char kSeparator = '\x1e';
constexpr std::size_t kMaxBuffered = 64 * 1024;
constexpr std::int64_t kPendingLifetimeSeconds = 120;
// Arguments are relayed as they are; deeper nesting than any real client sends
// is refused before parsing, because copying and printing JSON recurse per level.
constexpr int kMaxNesting = 32;

std::string frame(const nlohmann::json& message) {
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + kSeparator;
}

// The deepest nesting of arrays and objects in JSON text (strings skipped).
int nestingDepth(std::string_view text) {
  // The text {"a":[1]} gives 2. One pass without recursion, so deep input costs no stack here.
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char ch : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') inString = false;
    } else if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
  return deepest;
}

bool isText(const nlohmann::json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_string();
}

}  // namespace

// The random id marks this process in shared messages and in shared count entries, keeping it
// apart from the others.
Hub::Hub(AppContext& ctx) : ctx_(ctx), processId_(randomToken(12)) {}

Hub::~Hub() = default;

void Hub::expirePending(std::int64_t now) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Strictly older: an entry of 120 seconds still counts, one of 121 goes. admit applies the
    // same test, since an entry can outlive its time between sweeps.
    if (now - it->second.createdAt > kPendingLifetimeSeconds) it = pending_.erase(it);
    else ++it;
  }
}

std::size_t Hub::connectionsOf(const std::string& userId) const {
  std::size_t n = 0;
  for (const auto& [id, c] : connections_) n += c.userId == userId;
  return n;
}

std::size_t Hub::liveConnectionsOf(const std::string& userId) {
  // No value from the shared counter means the count is unknown; the local one stands in.
  if (sharedCounts_)
    if (const auto n = sharedCounts_->count(userId)) return *n;
  return connectionsOf(userId);
}

// Connection numbers are handed out per process, so the process id in front keeps two processes'
// entries apart.
std::string Hub::sharedEntry(std::uint64_t connection) const { return processId_ + ":" + std::to_string(connection); }

// Adds up over the user's connections here: one plan joined from two windows counts as two.
std::size_t Hub::joinsOf(const std::string& userId) const {
  std::size_t n = 0;
  for (const auto& [id, c] : connections_)
    if (c.userId == userId) n += c.plans.size();
  return n;
}

nlohmann::json Hub::negotiate(const User& user) {
  const std::int64_t now = nowSeconds();
  expirePending(now);
  // A user's abandoned negotiations make room for the newest: the oldest goes.
  std::size_t mine = 0;
  auto oldest = pending_.end();
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->second.userId != user.id) continue;
    ++mine;
    // The order comes from sequence, since several entries can share one createdAt second.
    if (oldest == pending_.end() || it->second.sequence < oldest->second.sequence) oldest = it;
  }
  // Done before the total check, so a user at their own limit gives up a slot before asking for
  // one.
  if (mine >= limits_.pendingPerUser && oldest != pending_.end()) pending_.erase(oldest);
  if (pending_.size() >= limits_.pendingTotal)
    throw ApiError(503, "Server busy", "Too many connections are being set up right now. Please try again shortly.");
  const std::string token = randomToken(24);
  // The token is the key that admit looks up with the query value "id"; the connectionId in the
  // reply is not kept.
  pending_[token] = Pending{user.id, now, nextPending_++};
  return {{"negotiateVersion", 1},
          {"connectionId", randomToken(16)},
          {"connectionToken", token},
          {"availableTransports",
           nlohmann::json::array({{{"transport", "WebSockets"}, {"transferFormats", {"Text"}}}})}};
}

std::optional<Hub::Admission> Hub::admit(const HttpRequest& request, HttpResponse& refusal) {
  // Browser WebSockets cannot set an Authorization header, so the token may come in the query,
  // which is tried first.
  std::string token = request.queryValue("access_token").value_or("");
  if (token.empty()) token = bearerToken(request);
  if (token.empty()) {
    refusal = errorResponse(401, "Unauthorized", "Please sign in to continue.");
    return std::nullopt;
  }
  const auto claims = ctx_.signer.verify(token);
  const auto user = userForAccessToken(ctx_, token);
  if (!claims || !user) {
    refusal = errorResponse(401, "Unauthorized", "Your session has expired. Please sign in again.");
    return std::nullopt;
  }
  if (const auto id = request.queryValue("id")) {
    const auto it = pending_.find(*id);
    // With several processes the id may have been negotiated on another one;
    // the access token alone admits then.
    const bool elsewhere = it == pending_.end() && publish_;
    // An unknown id, another user's id and an expired one all get the same answer.
    if (!elsewhere && (it == pending_.end() || it->second.userId != user->id ||
                       nowSeconds() - it->second.createdAt > kPendingLifetimeSeconds)) {
      refusal = errorResponse(404, "Not found", "No connection with that id is waiting. Please connect again.");
      return std::nullopt;
    }
    // A negotiated id works once: it is used up here, even when the connection limit below then
    // refuses.
    if (!elsewhere) pending_.erase(it);
  }
  // Checked here while an HTTP status can still explain the refusal; attach counts again, because
  // others may have attached in between.
  if (liveConnectionsOf(user->id) >= limits_.connectionsPerUser) {
    refusal = errorResponse(429, "Too many connections",
                            "This account already has " + std::to_string(limits_.connectionsPerUser) +
                                " live connections. Close another window or device first.");
    return std::nullopt;
  }
  return Admission{user->id, claims->sessionId, claims->sessionVersion};
}

// Returns the new connection's id, or 0 when it is refused. Time passes between admit and this
// call, so the limit and the session are checked anew before anything is stored.
std::uint64_t Hub::attach(const Admission& who, Send send, Close close) {
  if (connectionsOf(who.userId) >= limits_.connectionsPerUser) return 0;
  // The session may have ended while the WebSocket handshake was under way.
  if (!sessionIsOpen(ctx_.db, who.sessionId, who.userId)) return 0;
  const std::uint64_t id = nextId_++;
  // Several admitted at once on different processes: the shared count decides,
  // checked and taken in one step.
  bool counted = false;
  if (sharedCounts_) {
    const auto claimed = sharedCounts_->claim(who.userId, sharedEntry(id), limits_.connectionsPerUser);
    // Three outcomes: true took a place, false means the limit is reached, and no value means the
    // shared counter gave no answer. In the last case the connection goes on uncounted until
    // renewSharedCounts succeeds.
    if (claimed && !*claimed) return 0;
    counted = claimed.has_value();
  }
  Connection c;
  c.countedShared = counted;
  c.userId = who.userId;
  c.sessionId = who.sessionId;
  c.sessionVersion = who.sessionVersion;
  c.send = std::move(send);
  c.close = std::move(close);
  connections_.emplace(id, std::move(c));
  return id;
}

void Hub::detach(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  // A copy, because leave erases from the set being walked.
  const auto plans = it->second.plans;
  // The connection must still be in connections_ here: leave announces the departure through
  // toOthersInPlan, which looks the sender up with at().
  for (const auto& planId : plans) leave(id, it->second, planId);
  if (it->second.countedShared && sharedCounts_) sharedCounts_->release(it->second.userId, sharedEntry(id));
  connections_.erase(it);
}

void Hub::receive(std::uint64_t id, std::string_view text) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  // Text may arrive cut anywhere. If a call brings one whole record and the start of another, the
  // first is handled and the rest waits here for the next call.
  c.buffer.append(text);
  std::size_t pos;
  while (!c.closing && (pos = c.buffer.find(kSeparator)) != std::string::npos) {
    const std::string record = c.buffer.substr(0, pos);
    c.buffer.erase(0, pos + 1);
    try {
      handleMessage(id, c, record);
    } catch (const std::exception& e) {
      // One connection's bad message (or a failing database) ends that connection, nothing more.
      std::cerr << "orlavex-server: hub message failed: " << e.what() << "\n";
      auto again = connections_.find(id);
      if (again == connections_.end()) return;
      closeWith(again->second, "The server could not handle a message.", false);
      return;
    }
  }
  // By now just an unfinished record is left, so the limit bounds that remainder and not the total
  // received.
  if (!c.closing && c.buffer.size() > kMaxBuffered) closeWith(c, "Message too large.", false);
}

void Hub::closeWith(Connection& c, const std::string& error, bool allowReconnect) {
  if (c.closing) return;
  // Before the handshake the client does not yet expect protocol messages, so none is sent.
  // closing is set before close() runs, which makes a repeated call do nothing.
  if (c.handshaken) c.send(frame({{"type", 7}, {"error", error}, {"allowReconnect", allowReconnect}}));
  c.closing = true;
  c.close();
}

// Reads the database on each call. The version kept from admission must equal the user's current
// one, so raising it fails connections admitted earlier: one holding 3 no longer passes once the
// user is at 4.
bool Hub::stillSignedIn(const Connection& c) {
  const auto user = findUserById(ctx_.db, c.userId);
  return user && user->isActive && user->sessionVersion == c.sessionVersion &&
         sessionIsOpen(ctx_.db, c.sessionId, c.userId);
}

void Hub::handleMessage(std::uint64_t id, Connection& c, const std::string& record) {
  // Too deep a record becomes the same discarded value that parse yields for bad JSON, so one
  // check for an object refuses both.
  const auto message = nestingDepth(record) > kMaxNesting ? nlohmann::json(nlohmann::json::value_t::discarded)
                                                          : nlohmann::json::parse(record, nullptr, false);
  if (!c.handshaken) {
    const auto version = message.is_object() ? message.find("version") : message.end();
    const bool supported = message.is_object() && isText(message, "protocol") &&
                           message["protocol"].get<std::string>() == "json" && version != message.end() &&
                           version->is_number_integer() && *version == 1;
    if (!supported) {
      // closeWith would send nothing here, since handshaken is still false; the refusal is
      // therefore sent directly.
      c.send(frame({{"error", "Only the json protocol, version 1, is supported."}}));
      c.closing = true;
      c.close();
      return;
    }
    c.handshaken = true;
    c.send(frame(nlohmann::json::object()));
    return;
  }
  // An invocationId may be missing but must be a text when present, because answers send it back.
  if (!message.is_object() || !message.contains("type") || !message["type"].is_number_integer() ||
      (message.contains("invocationId") && !message["invocationId"].is_string())) {
    closeWith(c, "Invalid message.", false);
    return;
  }
  switch (message["type"].get<int>()) {
    case 1:  // invocation
      invoke(id, c, message);
      break;
    case 4:  // stream invocation
      if (isText(message, "invocationId"))
        c.send(frame({{"type", 3}, {"invocationId", message["invocationId"]}, {"error", "Streaming is not supported."}}));
      break;
    case 7:  // the client is closing
      c.closing = true;
      c.close();
      break;
    default:  // stream items (2), pings (6), cancellations (5) and anything newer need no answer
      break;
  }
}

void Hub::invoke(std::uint64_t id, Connection& c, const nlohmann::json& message) {
  const bool wantsCompletion = isText(message, "invocationId");
  // Type 3 is SignalR's completion; without "error" it reports success. A message without
  // invocationId expects no answer, so even failures stay silent then.
  const auto complete = [&](const std::optional<std::string>& error) {
    if (!wantsCompletion) return;
    nlohmann::json completion = {{"type", 3}, {"invocationId", message["invocationId"]}};
    if (error) completion["error"] = *error;
    c.send(frame(completion));
  };
  if (!isText(message, "target")) return complete("Invalid invocation: the method name must be a text.");
  const std::string target = message["target"].get<std::string>();
  const auto arguments = message.find("arguments");
  if (arguments != message.end() && !arguments->is_array())
    return complete("Invalid invocation of " + target + ": the arguments must be a list.");
  const nlohmann::json args = arguments != message.end() ? *arguments : nlohmann::json::array();

  // Sign-out, revoked sessions, password resets and deactivation end hub connections too.
  if (!stillSignedIn(c)) {
    closeWith(c, kSessionEnded, false);
    return;
  }
  complete(call(id, c, target, args));
}

// Returns nothing on success, or the text that invoke sends back as the completion's error.
std::optional<std::string> Hub::call(std::uint64_t id, Connection& c, const std::string& target,
                                     const nlohmann::json& args) {
  static const std::map<std::string, std::size_t> kArity = {{"JoinPlan", 1},           {"LeavePlan", 1},
                                                            {"PushPresenterVerse", 2}, {"BroadcastProgress", 2},
                                                            {"BroadcastAnnotation", 3}};
  const auto arity = kArity.find(target);
  if (arity == kArity.end()) return "Unknown hub method '" + target + "'.";
  // The counts include the plan id, so each is at least 1 and args[0] exists once the sizes match.
  // BroadcastAnnotation, with 3, takes a plan id and 2 further values.
  if (args.size() != arity->second || !args[0].is_string())
    return "Invalid arguments for " + target + ": expected a plan id and " + std::to_string(arity->second - 1) +
           " further value(s).";
  const std::string planId = args[0].get<std::string>();

  if (target == "JoinPlan") {
    if (!isParticipant(ctx_.db, planId, c.userId)) return std::string("Only participants of a reading plan can join it.");
    // Stands before the limit check, so joining again succeeds even at the limit, and without a
    // second UserJoined.
    if (c.plans.count(planId)) return std::nullopt;
    if (joinsOf(c.userId) >= limits_.joinsPerUser)
      return "You have joined " + std::to_string(limits_.joinsPerUser) +
             " reading plans at once, the most allowed. Leave one before joining another.";
    if (c.plans.insert(planId).second) {
      groups_[planId].insert(id);
      toOthersInPlan(id, planId, "UserJoined", nlohmann::json::object());
    }
    return std::nullopt;
  }
  if (target == "LeavePlan") {
    leave(id, c, planId);
    return std::nullopt;
  }
  // Participation is asked of the database on joining; after that c.plans is what permits sending.
  if (!c.plans.count(planId)) return std::string("Join the reading plan before sending to it.");
  if (target == "PushPresenterVerse") {
    if (!args[1].is_string()) return std::string("Invalid arguments for PushPresenterVerse: the verse reference must be a text.");
    toOthersInPlan(id, planId, "PresenterVerseChanged", {{"verseRef", args[1]}});
  } else if (target == "BroadcastProgress") {
    toOthersInPlan(id, planId, "ProgressUpdated", {{"progress", args[1]}});
  } else {
    toOthersInPlan(id, planId, "AnnotationReceived", {{"verseRef", args[1]}, {"annotation", args[2]}});
  }
  return std::nullopt;
}

void Hub::toOthersInPlan(std::uint64_t sender, const std::string& planId, const std::string& target,
                         nlohmann::json payload) {
  const auto group = groups_.find(planId);
  // Members on other processes count too: without a local group there may still be some.
  if (group == groups_.end() && !publish_) return;
  const auto& from = connections_.at(sender);
  const auto user = findUserById(ctx_.db, from.userId);
  // Plan, user and name are set here from the server's own records, so receivers learn the sender
  // from these and not from the client's arguments.
  payload["planId"] = planId;
  payload["userId"] = from.userId;
  payload["displayName"] = user ? user->displayName : "";
  // The frame is built once; other processes pass on the identical text.
  const std::string text = frame({{"type", 1}, {"target", target}, {"arguments", nlohmann::json::array({payload})}});
  toLocalGroup(planId, text, sender);
  share({{"kind", "group"}, {"planId", planId}, {"frame", text}});
}

void Hub::toLocalGroup(const std::string& planId, const std::string& text, std::uint64_t except) {
  const auto group = groups_.find(planId);
  if (group == groups_.end()) return;
  // at() relies on groups_ listing attached connections alone, which detach keeps true by leaving
  // each plan before erasing.
  for (const auto member : group->second)
    if (member != except) connections_.at(member).send(text);
}

void Hub::leave(std::uint64_t id, Connection& c, const std::string& planId) {
  if (!c.plans.erase(planId)) return;
  toOthersInPlan(id, planId, "UserLeft", nlohmann::json::object());
  auto group = groups_.find(planId);
  if (group != groups_.end()) {
    group->second.erase(id);
    // An empty group is dropped, so its absence means no member is connected here; toOthersInPlan
    // relies on that.
    if (group->second.empty()) groups_.erase(group);
  }
}

// Acts here first, then tells the other processes, whose fromOtherProcess calls dropGroup and not
// this method; otherwise the message would be published again and again. The two methods below
// follow the same pattern.
void Hub::planDeleted(const std::string& planId) {
  dropGroup(planId);
  share({{"kind", "planDeleted"}, {"planId", planId}});
}

void Hub::userSessionsEnded(const std::string& userId) {
  closeUser(userId);
  share({{"kind", "userSessionsEnded"}, {"userId", userId}});
}

void Hub::sessionEnded(const std::string& sessionId) {
  closeSession(sessionId);
  share({{"kind", "sessionEnded"}, {"sessionId", sessionId}});
}

void Hub::dropGroup(const std::string& planId) {
  auto group = groups_.find(planId);
  if (group == groups_.end()) return;
  // Erased directly and not through leave, so members get no UserLeft; their connections stay
  // open.
  for (const auto member : group->second) connections_.at(member).plans.erase(planId);
  groups_.erase(group);
}

void Hub::closeUser(const std::string& userId) {
  for (auto& [id, c] : connections_)
    if (c.userId == userId) closeWith(c, kSessionEnded, false);
}

void Hub::closeSession(const std::string& sessionId) {
  for (auto& [id, c] : connections_)
    if (c.sessionId == sessionId) closeWith(c, kSessionEnded, false);
}

// Setting publish_ also changes behaviour elsewhere: admit accepts ids it does not know,
// toOthersInPlan goes on without a local group, and pingAll checks sessions.
void Hub::shareWith(std::function<void(const std::string&)> publish) { publish_ = std::move(publish); }

void Hub::countConnectionsThrough(std::unique_ptr<SharedConnectionCounts> counts) { sharedCounts_ = std::move(counts); }

void Hub::renewSharedCounts() {
  if (!sharedCounts_) return;
  std::vector<std::pair<std::string, std::string>> held;
  for (const auto& [id, c] : connections_)
    if (!c.closing) held.emplace_back(c.userId, sharedEntry(id));
  if (!sharedCounts_->renew(held)) return;
  // Connections attached while Redis was away count from now on too.
  for (auto& [id, c] : connections_)
    if (!c.closing) c.countedShared = true;
}

void Hub::share(nlohmann::json message) {
  if (!publish_) return;
  message["from"] = processId_;
  publish_(message.dump());
}

void Hub::fromOtherProcess(const std::string& text) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  const auto field = [&](const char* name) {
    const auto it = message.find(name);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // This process acted on its own messages before publishing them; handling them again would
  // deliver twice.
  if (field("from") == processId_) return;
  const std::string kind = field("kind");
  if (kind == "group") {
    // 0 excludes nobody here, because the sender is attached to another process.
    toLocalGroup(field("planId"), field("frame"), 0);
  } else if (kind == "planDeleted") {
    dropGroup(field("planId"));
  } else if (kind == "userSessionsEnded") {
    closeUser(field("userId"));
  } else if (kind == "sessionEnded") {
    closeSession(field("sessionId"));
  }
}

void Hub::pingAll() {
  expirePending(nowSeconds());
  renewSharedCounts();
  const std::string ping = frame({{"type", 6}});
  // With several processes a sign-out published while Redis was away never
  // arrives here: each keep-alive also checks the sessions it holds, so such
  // a connection closes within one interval instead of on its next message.
  std::map<std::string, bool> signedIn;  // by session, checked once per round
  for (auto& [id, c] : connections_) {
    if (!c.handshaken || c.closing) continue;
    if (publish_) {
      auto known = signedIn.find(c.sessionId);
      if (known == signedIn.end()) {
        bool open = true;  // a failing database closes nobody; the next round asks again
        try {
          open = stillSignedIn(c);
        } catch (const std::exception& e) {
          std::cerr << "orlavex-server: the hub could not check a session: " << e.what() << "\n";
        }
        known = signedIn.emplace(c.sessionId, open).first;
      }
      if (!known->second) {
        closeWith(c, kSessionEnded, false);
        continue;
      }
    }
    c.send(ping);
  }
}

}  // namespace orlavex::server
