// Launch arguments of the installed program and the invite-link rule that
// turns an orlavex:// link into the route of a reading plan.
#include "lib/launch.h"

#include <system_error>

namespace orlavex {

namespace {

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Returns -1 for anything but a hex digit, which percentDecode takes as a malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding that refuses a malformed escape, as the page's own
// decoding does.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: in "a%4" the escape starts at 1, and 1 + 2 reaches the size 3,
    // so the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Everything outside the unreserved set is escaped, slashes included, so an id stays a single
// route segment. The bytes are read as unsigned because a negative char would index outside kHex.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> inviteRoute(std::string_view link) {
  link = trim(link);
  constexpr std::string_view kPrefix = "orlavex://localhost";
  if (!startsWithNoCase(link, kPrefix)) return std::nullopt;
  std::string_view rest = link.substr(kPrefix.size());
  // Only the app's root page: no path beyond "/", no port, no query before
  // the fragment.
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '#') return std::nullopt;
  rest.remove_prefix(1);
  constexpr std::string_view kPlans = "/plans/";
  if (rest.substr(0, kPlans.size()) != kPlans) return std::nullopt;
  rest.remove_prefix(kPlans.size());
  // Without a delimiter `end` is npos, and the substr below takes the whole rest as the id.
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view rawId = rest.substr(0, end);
  if (end != std::string_view::npos) {
    std::string_view tail = rest.substr(end);
    // After one optional slash only a query may follow: "/" and "/?x" pass, "/edit" and "#x" are
    // refused.
    if (tail.front() == '/') tail.remove_prefix(1);
    if (!tail.empty() && tail.front() != '?') return std::nullopt;
  }
  if (rawId.empty()) return std::nullopt;
  auto decoded = percentDecode(rawId);
  if (!decoded) return std::nullopt;
  // Trimming comes after decoding so that an id of just "%20" counts as empty. `id` points into
  // `decoded`, which must stay alive until the route is built.
  const std::string_view id = trim(*decoded);
  if (id.empty()) return std::nullopt;
  return "/plans/" + percentEncode(id);
}

// Arguments that are not invite links are skipped, wherever they stand.
std::optional<std::string> firstInviteRoute(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (auto route = inviteRoute(arg)) return route;
  }
  return std::nullopt;
}

Launch installedLaunch(int argc, char** argv) {
  Launch launch;
  for (int i = 1; i < argc; ++i) launch.args.emplace_back(argv[i]);
  launch.singleInstance = true;
  // The error-code overloads keep a failed lookup from throwing; the launch then simply has no
  // shipped Bibles.
  std::error_code ec;
  const auto executable = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) {
    const auto shipped = executable.parent_path() / kShippedBiblesFileName;
    if (std::filesystem::is_regular_file(shipped, ec)) launch.shippedBibles = shipped;
  }
  return launch;
}

}  // namespace orlavex
