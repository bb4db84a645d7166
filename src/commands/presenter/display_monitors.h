#pragma once
// The display list offered to the operator: names from the window system
// unless they are generic, else from the system profile, else "Display N",
// and which display is the main one. Pure functions, so every rule is tested
// on captured data; only profileDisplayNames() runs an external program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "shell/shell.h"

namespace orlavex::presenter {

struct DisplayMonitor {
  std::string name;
  unsigned width = 0;
  unsigned height = 0;
  double scaleFactor = 1.0;
  bool isPrimary = false;
};

Json toJson(const DisplayMonitor& monitor);

// Names such as "Monitor", "unknown" or "Monitor #2A1B" say nothing about the
// display; they are replaced by a better name.
bool isGenericMonitorName(std::string_view name);

// The display names of a system-profile document (the displays data type as
// JSON), in document order. Anything unexpected gives fewer names, never an
// error.
std::vector<std::string> parseProfileDisplayNames(std::string_view json);

// Runs the system-profile tool where it exists (macOS) and parses its output;
// elsewhere, or when it fails, no names.
std::vector<std::string> profileDisplayNames();

// One record per monitor in the window system's order.
std::vector<DisplayMonitor> buildDisplayMonitors(const std::vector<shell::MonitorInfo>& monitors,
                                                 const std::optional<shell::MonitorInfo>& primary,
                                                 const std::vector<std::string>& profileNames);

}  // namespace orlavex::presenter
