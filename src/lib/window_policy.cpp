// The window-event policy (see window_policy.h).
#include "lib/window_policy.h"

#include <algorithm>

#include "commands/presenter/presenter_commands.h"
#include "lib/window_recovery.h"

namespace orlavex {

namespace {

using presenter::kMainLabel;
using presenter::kPresenterLabel;

// Failures are ignored: the window may already be on its way out.
void takePresenterDown(AppState& state) {
  // The check makes repeated calls harmless once the window is gone, as when the main window's
  // close request is followed by its destruction.
  if (state.shell.hasWindow(kPresenterLabel)) (void)state.shell.closeWindow(kPresenterLabel);
}

// Displays are matched by position and size alone, so one that moves or changes resolution counts
// as a different display.
bool sameRectangle(const shell::MonitorInfo& a, const shell::MonitorInfo& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// Events feed one another: taking the presenter down here leads to its own Destroyed event, where
// its state is cleared and the pages are told.
void applyWindowEventPolicy(AppState& state, const shell::WindowEvent& event) {
  using Kind = shell::WindowEventKind;
  switch (event.kind) {
    case Kind::Resized: {
      auto minimized = state.shell.isMinimized(event.label);
      // When the state cannot be read, nothing is sent and the presenter stays.
      if (!minimized) return;
      state.shell.emit(kWindowResizedEvent, Json{{"minimized", *minimized}}, event.label);
      if (*minimized && (event.label == kPresenterLabel || event.label == kMainLabel)) takePresenterDown(state);
      return;
    }
    case Kind::CloseRequested:
      if (event.label == kMainLabel) takePresenterDown(state);
      return;
    case Kind::Destroyed:
      // Repeats the step from CloseRequested for a main window that is destroyed without a close
      // request.
      if (event.label == kMainLabel) takePresenterDown(state);
      if (event.label == kPresenterLabel) {
        // With no display recorded, later MonitorsChanged events return early.
        state.presenterDisplay.reset();
        state.shell.emit(presenter::kClosedEvent, Json{{"type", "closed"}}, std::nullopt);
      }
      return;
    case Kind::PageEnded:
      recoverEndedPage(state, event.label, event.reason);
      return;
    case Kind::MonitorsChanged: {
      if (!state.presenterDisplay || !state.shell.hasWindow(kPresenterLabel)) return;
      auto monitors = state.shell.monitors();
      // A failed query is no proof that the display went away, so the presenter is left open.
      if (!monitors) return;
      const bool stillThere = std::any_of(monitors->begin(), monitors->end(), [&](const shell::MonitorInfo& m) {
        return sameRectangle(m, *state.presenterDisplay);
      });
      if (!stillThere) takePresenterDown(state);
      return;
    }
  }
}

}  // namespace orlavex
