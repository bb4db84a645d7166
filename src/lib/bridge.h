#pragma once
// The command bridge above the platform: what a page's message means, which
// pages may send one, what the reply looks like and which windows an event
// reaches. A shell only moves strings between its webviews and this code, so
// every platform shares these decisions and the test double runs them too.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bibletext/result.h"
#include "lib/config.h"
#include "lib/json.h"

namespace orlavex::bridge {

// Page messages past these limits are refused before they are parsed. Real
// calls are small and shallow (the presenter's state is the largest); the
// limits keep a runaway page from exhausting memory or the parser's stack.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxNestingDepth = 128;
// An event's payload may be far larger: a presenter state carries every slide
// of a deck, each possibly with an image background of a few megabytes.
inline constexpr std::size_t kMaxEventPayloadBytes = 256 * 1024 * 1024;

// A command call from a page.
struct InvokeRequest {
  std::string command;
  Json args;  // the argument object as sent (null when absent)
};

// An event a page sends to one window (by label) or to all. The payload stays
// JSON text, checked once and handed on unchanged.
struct EmitRequest {
  std::string event;
  std::string payloadJson;
  std::optional<std::string> target;
};

using Request = std::variant<InvokeRequest, EmitRequest>;

// Decodes the text a page posted. Every problem is an error text; nothing
// here throws, whatever the page sends. An event may come in two lines: the
// envelope {"kind":"emit","event":...,"target":...}, a line break, then the
// payload's JSON text, so that a large payload is only checked, never built
// into a tree (the bridge script sends events this way); the payload may also
// sit inside the envelope under "payload".
Result<Request> decodeMessage(std::string_view text);

// Whether a page at `uri` belongs to the app: the embedded origin, or the
// development server in a development build. Only such pages may call the
// host, and only they stay in the app's windows.
bool isAppUri(std::string_view uri, const AppConfig& config);

// The reply text the page's bridge script reads: {"ok":true,"value":...} or
// {"ok":false,"error":"..."}. A value that cannot be sent as JSON text (bytes
// that are not UTF-8) becomes an error reply instead.
std::string encodeReply(const Result<Json>& result);

// The windows an event reaches: the target alone (when it exists) or all.
std::vector<std::string> eventTargets(const std::vector<std::string>& windowLabels,
                                      const std::optional<std::string>& target);

// The scripts a shell runs in a page to deliver an event or a channel message
// to the bridge script's listeners.
std::string eventDeliveryScript(const std::string& event, const std::string& payloadJson);
std::string channelDeliveryScript(std::uint64_t channelId, const Json& message);

// A command call that passed the bridge, on its way to the command table.
struct Invocation {
  std::string windowLabel;
  std::string command;
  Json args;  // the argument object as sent (may be null)
};
using ReplyFn = std::function<void(Result<Json>)>;
using InvokeHandler = std::function<void(const Invocation&, ReplyFn)>;
using EmitHandler =
    std::function<void(const std::string& event, std::string payloadJson, const std::optional<std::string>& target)>;

// One page message from arrival to reply. The shell owns one and hands it
// every message with the sender's window label and current address; `reply`
// receives the reply text exactly once, possibly later and from another
// thread when the command is asynchronous.
class Bridge {
 public:
  explicit Bridge(const AppConfig& config) : config_(config) {}

  void setInvokeHandler(InvokeHandler handler) { invoke_ = std::move(handler); }
  void setEmitHandler(EmitHandler handler) { emit_ = std::move(handler); }

  void onPageMessage(const std::string& windowLabel, std::string_view pageUri, std::string_view message,
                     std::function<void(const std::string&)> reply) const;

 private:
  const AppConfig& config_;
  InvokeHandler invoke_;
  EmitHandler emit_;
};

}  // namespace orlavex::bridge
