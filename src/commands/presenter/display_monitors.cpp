// Display names and the main-display rule (see display_monitors.h).
#include "commands/presenter/display_monitors.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <limits>

namespace orlavex::presenter {

namespace {

// Builds the display list in two stages. profileDisplayNames() runs the profile tool and hands its
// text to parseProfileDisplayNames(); buildDisplayMonitors() then pairs those names with the
// window system's monitors purely by position in the two lists. Names are trimmed before they are
// judged, so a name made of blanks counts as missing. No state is kept between calls. The views
// trim() returns point into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of UTF-8 letters pass through
// unharmed.
std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Where the system-profile tool lives on the one platform that has it.
constexpr const char* kProfileTool = "/usr/sbin/system_profiler";

}  // namespace

Json toJson(const DisplayMonitor& monitor) {
  return Json{{"name", monitor.name},
              {"width", monitor.width},
              {"height", monitor.height},
              {"scaleFactor", monitor.scaleFactor},
              {"isPrimary", monitor.isPrimary}};
}

bool isGenericMonitorName(std::string_view name) {
  // Trimming first means "Monitor " is caught by the exact comparison below, so the text after
  // "monitor " is not empty when the last test runs.
  const std::string lower = asciiLower(trim(name));
  if (lower == "monitor" || lower == "display" || lower == "unknown") return true;
  if (lower.starts_with("monitor #")) return true;
  if (!lower.starts_with("monitor ")) return false;
  const std::string_view rest = std::string_view(lower).substr(8);
  // "Monitor 2" leaves "2" and is generic; "Monitor LG" leaves "lg" and is kept as a real name.
  return std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '#'; });
}

std::vector<std::string> parseProfileDisplayNames(std::string_view json) {
  std::vector<std::string> names;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // next line ends with an empty list.
  const Json document = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return names;
  const auto devices = document.find("SPDisplaysDataType");
  if (devices == document.end() || !devices->is_array()) return names;
  for (const auto& device : *devices) {
    if (!device.is_object()) continue;
    const auto displays = device.find("spdisplays_ndrvs");
    if (displays == device.end() || !displays->is_array()) continue;
    for (const auto& display : *displays) {
      if (!display.is_object()) continue;
      const auto name = display.find("_name");
      if (name == display.end() || !name->is_string()) continue;
      // The view points into the parsed document; emplace_back copies it before the document is
      // destroyed.
      const auto trimmed = trim(name->get_ref<const std::string&>());
      if (!trimmed.empty()) names.emplace_back(trimmed);
    }
  }
  return names;
}

std::vector<std::string> profileDisplayNames() {
  // Tested first so that a system without the tool starts no shell at all.
  if (access(kProfileTool, X_OK) != 0) return {};
  // Waits for the tool to end: the caller is on the main thread and gets the
  // whole document or nothing.
  FILE* pipe = popen("/usr/sbin/system_profiler SPDisplaysDataType -json 2>/dev/null", "r");
  if (!pipe) return {};
  std::string output;
  std::array<char, 4096> chunk{};
  std::size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  const int status = pclose(pipe);
  // Output from a run that failed or was ended by a signal is dropped even if some of it arrived.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return parseProfileDisplayNames(output);
}

std::vector<DisplayMonitor> buildDisplayMonitors(const std::vector<shell::MonitorInfo>& monitors,
                                                 const std::optional<shell::MonitorInfo>& primary,
                                                 const std::vector<std::string>& profileNames) {
  std::vector<DisplayMonitor> records;
  records.reserve(monitors.size());
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& monitor = monitors[i];
    DisplayMonitor record;
    const std::string_view own = monitor.name ? trim(*monitor.name) : std::string_view();
    // The profile list may be shorter than the monitor list; a missing entry becomes an empty name
    // and falls through to the numbered one, so an unnamed third monitor is "Display 3".
    const std::string_view profile = i < profileNames.size() ? trim(profileNames[i]) : std::string_view();
    if (!own.empty() && !isGenericMonitorName(own)) record.name = own;
    else if (!profile.empty()) record.name = profile;
    else record.name = "Display " + std::to_string(i + 1);
    record.width = monitor.width;
    record.height = monitor.height;
    record.scaleFactor = monitor.scaleFactor;
    // The primary monitor comes as a separate record and not as an index, so it is recognised by
    // equal position, size and scale. When the window system names none, the first monitor is
    // marked.
    if (primary) {
      record.isPrimary = monitor.x == primary->x && monitor.y == primary->y && monitor.width == primary->width &&
                         monitor.height == primary->height &&
                         std::abs(monitor.scaleFactor - primary->scaleFactor) < std::numeric_limits<double>::epsilon();
    } else {
      record.isPrimary = i == 0;
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace orlavex::presenter
