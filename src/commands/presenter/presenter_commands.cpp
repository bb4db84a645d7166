// The presenter window and display commands (see presenter_commands.h).
#include "commands/presenter/presenter_commands.h"

namespace orlavex::presenter {

WindowSettings presenterWindowSettings() {
  WindowSettings settings;
  settings.label = kPresenterLabel;
  settings.title = "Orlavex Presenter";
  settings.url = kPresenterUrl;
  settings.width = 1280;
  settings.height = 720;
  settings.minWidth = 640;
  settings.minHeight = 360;
  settings.centered = false;
  settings.resizable = false;
  settings.decorations = false;
  settings.shadow = false;
  settings.transparent = true;
  settings.alwaysOnTop = true;
  settings.visible = false;
  settings.fullscreen = false;
  settings.focused = false;
  return settings;
}

Result<std::vector<DisplayMonitor>> getDisplayMonitors(AppState& state) {
  auto monitors = state.shell.monitors();
  if (!monitors) return fail(monitors.error());
  return buildDisplayMonitors(*monitors, state.shell.primaryMonitor(), profileDisplayNames());
}

Result<Unit> openPresenterWindow(AppState& state, const std::string& url, std::optional<std::uint64_t> monitorIndex) {
  if (url != kPresenterUrl) return fail("Presenter window URL is not allowed.");
  auto monitors = state.shell.monitors();
  if (!monitors) return fail(monitors.error());
  std::optional<shell::MonitorInfo> target;
  if (monitorIndex && *monitorIndex < monitors->size()) target = (*monitors)[*monitorIndex];
  else if (!monitors->empty()) target = monitors->front();

  if (state.shell.hasWindow(kPresenterLabel)) {
    if (auto closed = state.shell.closeWindow(kPresenterLabel); !closed) return fail(closed.error());
  }
  if (auto created = state.shell.createWindow(presenterWindowSettings()); !created) return fail(created.error());
  // Remembered so that the window can be taken down when this display goes
  // away (a projector unplugged mid-service).
  state.presenterDisplay = target;
  if (target) {
    if (auto sized = state.shell.setWindowSize(kPresenterLabel, target->width, target->height); !sized)
      return fail(sized.error());
    if (auto moved = state.shell.setWindowPosition(kPresenterLabel, target->x, target->y); !moved)
      return fail(moved.error());
  }
  if (auto full = state.shell.setFullscreen(kPresenterLabel, true); !full) return fail(full.error());
  (void)state.shell.setAlwaysOnTop(kPresenterLabel, true);
  if (auto shown = state.shell.showWindow(kPresenterLabel); !shown) return fail(shown.error());
  (void)state.shell.focusWindow(kPresenterLabel);
  return Unit{};
}

Result<Unit> closePresenterWindow(AppState& state) {
  if (!state.shell.hasWindow(kPresenterLabel)) return Unit{};
  if (auto closed = state.shell.closeWindow(kPresenterLabel); !closed) return fail(closed.error());
  return Unit{};
}

Result<Unit> setMainFullscreen(AppState& state, bool fullscreen) {
  if (!state.shell.hasWindow(kMainLabel)) return fail("Main window not found");
  if (auto set = state.shell.setFullscreen(kMainLabel, fullscreen); !set) return fail(set.error());
  return Unit{};
}

std::vector<CommandEntry> presenterCommands() {
  return {
      command("get_display_monitors", getDisplayMonitors),
      command("open_presenter_window", openPresenterWindow, param<std::string>("url"),
              param<OptionalIndex>("monitorIndex")),
      command("close_presenter_window", closePresenterWindow),
      command("set_fullscreen", setMainFullscreen, param<bool>("fullscreen")),
  };
}

}  // namespace orlavex::presenter
