// The platform-neutral command bridge (see bridge.h).
#include "lib/bridge.h"

#include <exception>

namespace orlavex::bridge {

namespace {

// Carries a page's message from raw text to its reply, and builds the scripts that carry events
// and channel messages into pages. onPageMessage checks the page's address, has decodeMessage turn
// the text into an InvokeRequest or EmitRequest, passes that to the matching handler and answers
// through encodeReply. Size and depth are checked before a message or payload is parsed. The free
// functions keep no state; Bridge holds the configuration reference and the two handlers, and
// commands are refused until the invoke handler is set.
Error malformed(const std::string& why) { return fail("malformed bridge message: " + why); }

// The deepest nesting of arrays and objects in JSON text, counted without
// parsing so that a hostile depth never reaches the parser. Stops counting
// once past `limit`.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    // Brackets inside a string do not nest, so strings are skipped; a backslash covers just the
    // next character, which keeps an escaped quote from ending the string. The text {"a":"[["}
    // therefore has depth 1.
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The new maximum is stored before it is compared, so the result passes the limit by one:
      // with a limit of 128 the scan ends at the 129th open level and returns 129. Callers must
      // test for greater than the limit.
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The text is not parsed yet and may hold surplus closing brackets; the test for a depth
      // above zero keeps the unsigned counter from wrapping.
      --depth;
    }
  }
  return deepest;
}

// The two-line form of an event: the envelope, then the payload text. Answers
// nullopt when `text` is not in that form, so the one-object form decides.
std::optional<Result<Request>> decodeTwoLineEmit(std::string_view text) {
  const auto newline = text.find('\n');
  // The envelope line may take at most 64 KiB; a text without a line break in that range is left
  // to the one-object form.
  if (newline == std::string_view::npos || newline > 64 * 1024) return std::nullopt;
  const std::string_view envelopeText = text.substr(0, newline);
  if (nestingDepth(envelopeText, kMaxNestingDepth) > kMaxNestingDepth) return std::nullopt;
  Json envelope = Json::parse(envelopeText, nullptr, /*allow_exceptions=*/false);
  // A failed parse yields a discarded value, which is not an object. A one-object message spread
  // over several lines, whose first line is just an opening brace, thus falls back to the other
  // form.
  if (!envelope.is_object() || envelope.contains("payload")) return std::nullopt;
  const auto kind = envelope.find("kind");
  if (kind == envelope.end() || !kind->is_string() || *kind != "emit") return std::nullopt;

  // From here on the text counts as a two-line event, so problems are returned as errors and no
  // longer as nullopt.
  const auto event = envelope.find("event");
  if (event == envelope.end() || !event->is_string()) return Result<Request>(malformed("`event` must be a string"));
  const auto target = envelope.find("target");
  if (target != envelope.end() && !target->is_null() && !target->is_string())
    return Result<Request>(malformed("`target` must be a string or null"));

  const std::string_view payload = text.substr(newline + 1);
  if (payload.size() > kMaxEventPayloadBytes)
    return Result<Request>(fail("event payload too large: " + std::to_string(payload.size()) +
                                " bytes (the limit is " + std::to_string(kMaxEventPayloadBytes) + ")"));
  if (nestingDepth(payload, kMaxNestingDepth) > kMaxNestingDepth)
    return Result<Request>(
        fail("event payload nested too deeply (the limit is " + std::to_string(kMaxNestingDepth) + " levels)"));
  // Checked without building a tree: it must be one JSON value in valid UTF-8
  // before it is put into another page's script.
  if (!Json::accept(payload)) return Result<Request>(malformed("the event payload is not JSON text"));

  std::optional<std::string> targetLabel;
  if (target != envelope.end() && target->is_string()) targetLabel = target->get<std::string>();
  // The payload is a view into the caller's text, so the request takes its own copy.
  return Result<Request>(Request{EmitRequest{event->get<std::string>(), std::string(payload), targetLabel}});
}

}  // namespace

Result<Request> decodeMessage(std::string_view text) {
  // Must come before the size check: a two-line event may carry a payload of up to 256 MiB, while
  // every other message is held to 16 MiB.
  if (auto twoLine = decodeTwoLineEmit(text)) return std::move(*twoLine);
  if (text.size() > kMaxMessageBytes)
    return fail("bridge message too large: " + std::to_string(text.size()) + " bytes (the limit is " +
                std::to_string(kMaxMessageBytes) + ")");
  if (nestingDepth(text, kMaxNestingDepth) > kMaxNestingDepth)
    return fail("bridge message nested too deeply (the limit is " + std::to_string(kMaxNestingDepth) + " levels)");

  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return malformed("not JSON text");
  if (!message.is_object()) return malformed("not a JSON object");
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return malformed("`kind` must be a string");

  // Returns a mutable pointer into message so that the argument tree can be moved out instead of
  // copied.
  auto field = [&message](const char* key) -> Json* {
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
  };
  const auto& kindText = kind->get_ref<const std::string&>();
  if (kindText == "invoke") {
    Json* command = field("command");
    if (!command || !command->is_string()) return malformed("`command` must be a string");
    Json* args = field("args");
    // Absent arguments become null, which Args::find treats as an object without keys.
    return Request{InvokeRequest{command->get<std::string>(), args ? std::move(*args) : Json(nullptr)}};
  }
  if (kindText == "emit") {
    Json* event = field("event");
    if (!event || !event->is_string()) return malformed("`event` must be a string");
    Json* target = field("target");
    if (target && !target->is_null() && !target->is_string()) return malformed("`target` must be a string or null");
    Json* payload = field("payload");
    std::optional<std::string> targetLabel;
    if (target && target->is_string()) targetLabel = target->get<std::string>();
    // An absent payload becomes the text null, so payloadJson holds JSON text in either case.
    const std::string payloadJson =
        payload ? payload->dump(-1, ' ', false, Json::error_handler_t::replace) : std::string("null");
    return Request{EmitRequest{event->get<std::string>(), payloadJson, targetLabel}};
  }
  return malformed("unknown kind " + kind->dump());
}

bool isAppUri(std::string_view uri, const AppConfig& config) {
  // The slash belongs to the comparison: an address that merely continues the origin with other
  // characters does not match it.
  const std::string appPrefix = std::string(kAppOrigin) + "/";
  if (uri.substr(0, appPrefix.size()) == appPrefix) return true;
  // Without the test for empty, an unset development server would be a prefix of every address.
  return !config.devServer.empty() && uri.substr(0, config.devServer.size()) == config.devServer;
}

std::string encodeReply(const Result<Json>& result) {
  if (result) {
    try {
      // This dump throws on bytes that are not UTF-8. The catch calls encodeReply again with an
      // error, which takes the branch below, so the recursion ends after one step.
      return Json{{"ok", true}, {"value", *result}}.dump();
    } catch (const std::exception&) {
      return encodeReply(fail("the reply holds text that is not valid UTF-8"));
    }
  }
  // An error text from a library may itself hold stray bytes: replace them
  // rather than lose the message.
  return Json{{"ok", false}, {"error", result.error()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> eventTargets(const std::vector<std::string>& windowLabels,
                                      const std::optional<std::string>& target) {
  if (!target) return windowLabels;
  for (const auto& label : windowLabels)
    if (label == *target) return {label};
  // An unknown label reaches no window; it does not fall back to all of them.
  return {};
}

std::string eventDeliveryScript(const std::string& event, const std::string& payloadJson) {
  // JSON text is a script expression as it stands: the payload is copied in,
  // not encoded again.
  const std::string name = Json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string script;
  // The leading test makes the script do nothing in a page where the bridge object is not defined.
  static constexpr std::string_view kHead = "window.__ORLAVEX_INTERNALS__ && window.__ORLAVEX_INTERNALS__.__deliver(";
  script.reserve(kHead.size() + name.size() + payloadJson.size() + 8);
  script.append(kHead).append(name).append(", ").append(payloadJson).append(");");
  return script;
}

// For channel 7 and the message {"done":true} the call ends in __channel(7, {"done":true}); with
// the id written as a plain number.
std::string channelDeliveryScript(std::uint64_t channelId, const Json& message) {
  return "window.__ORLAVEX_INTERNALS__ && window.__ORLAVEX_INTERNALS__.__channel(" + std::to_string(channelId) +
         ", " + message.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

void Bridge::onPageMessage(const std::string& windowLabel, std::string_view pageUri, std::string_view message,
                           std::function<void(const std::string&)> reply) const {
  // Captures reply by value, because an asynchronous command may answer after onPageMessage has
  // returned.
  auto answer = [reply](const Result<Json>& result) { reply(encodeReply(result)); };
  // Comes before decoding, so a message from a page outside the app is not even parsed.
  if (!isAppUri(pageUri, config_)) {
    answer(fail("This page may not call the Orlavex host"));
    return;
  }
  auto request = decodeMessage(message);
  if (!request) {
    answer(fail(request.error()));
    return;
  }
  if (auto* invoke = std::get_if<InvokeRequest>(&*request)) {
    if (!invoke_) {
      answer(fail("the host is not ready"));
      return;
    }
    // Catches only what is thrown during this call. Work that runs later has to turn its own
    // exceptions into replies, as databaseCommand does.
    try {
      invoke_(Invocation{windowLabel, std::move(invoke->command), std::move(invoke->args)}, answer);
    } catch (const std::exception& e) {
      answer(fail(e.what()));
    }
    return;
  }
  auto& emit = std::get<EmitRequest>(*request);
  if (emit_) emit_(emit.event, std::move(emit.payloadJson), emit.target);
  // An event has no result; the null value tells the page only that its message was accepted, not
  // that a window received it.
  answer(Json(nullptr));
}

}  // namespace orlavex::bridge
