// The presenter window and display commands (see presenter_commands.h).
#include "commands/presenter/presenter_commands.h"

#include "lib/window_recovery.h"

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

namespace {

bool sameDisplay(const std::optional<shell::MonitorInfo>& a, const std::optional<shell::MonitorInfo>& b) {
  if (!a || !b) return !a && !b;
  return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height &&
         a->scaleFactor == b->scaleFactor;
}

// Puts the presenter window on `target` (when there is one), full screen, on
// top, shown and focused; the order and which failures count are the same
// for a new window and for one that is kept.
Result<Unit> placePresenterWindow(AppState& state, const std::optional<shell::MonitorInfo>& target) {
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

}  // namespace

Result<Unit> openPresenterWindow(AppState& state, const std::string& url, std::optional<std::uint64_t> monitorIndex) {
  if (url != kPresenterUrl) return fail("Presenter window URL is not allowed.");
  auto monitors = state.shell.monitors();
  if (!monitors) return fail(monitors.error());
  std::optional<shell::MonitorInfo> target;
  if (monitorIndex && *monitorIndex < monitors->size()) target = (*monitors)[*monitorIndex];
  else if (!monitors->empty()) target = monitors->front();

  if (state.shell.hasWindow(kPresenterLabel)) {
    // Opened again on the display it already stands on: the window stays
    // (the congregation never sees the projector go dark, and the page hears
    // no "closed"); it is only put back in place and to the front, and the
    // control window re-sends the state as after any open.
    if (sameDisplay(state.presenterDisplay, target)) return placePresenterWindow(state, target);
    // Another display: a new window there, as a first open makes.
    if (auto closed = state.shell.closeWindow(kPresenterLabel); !closed) return fail(closed.error());
  }
  if (auto created = state.shell.createWindow(presenterWindowSettings()); !created) return fail(created.error());
  // Remembered so that the window can be taken down when this display goes
  // away (a projector unplugged mid-service), and kept when opened again here.
  state.presenterDisplay = target;
  return placePresenterWindow(state, target);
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
      command("take_window_notices",
              [](AppState& state) -> Result<std::vector<PageReloadNotice>> { return takeReloadNotices(state); }),
  };
}

}  // namespace orlavex::presenter
