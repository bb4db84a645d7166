#pragma once
// The presenter window and display commands: get_display_monitors,
// open_presenter_window, close_presenter_window, set_fullscreen, and
// take_window_notices (the windows whose dead page the host loaded again,
// lib/window_recovery.h). They work only through the platform seam, so the
// test double runs them all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/presenter/display_monitors.h"
#include "lib/command.h"

namespace orlavex::presenter {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kPresenterLabel = "presenter";
// The only address a presenter window may show.
inline constexpr const char* kPresenterUrl = "/#/presenter-display";
inline constexpr const char* kClosedEvent = "orlavex:presenter-display-closed";

// Borderless, transparent, always on top; created hidden and windowed, then
// placed, made full screen and shown by open_presenter_window.
WindowSettings presenterWindowSettings();

Result<std::vector<DisplayMonitor>> getDisplayMonitors(AppState& state);
Result<Unit> openPresenterWindow(AppState& state, const std::string& url, std::optional<std::uint64_t> monitorIndex);
Result<Unit> closePresenterWindow(AppState& state);
Result<Unit> setMainFullscreen(AppState& state, bool fullscreen);

std::vector<CommandEntry> presenterCommands();

}  // namespace orlavex::presenter
