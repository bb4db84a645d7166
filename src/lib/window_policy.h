#pragma once
// The window-event policy that keeps the two windows consistent: minimising
// or closing the main window takes the presenter window down, a minimised
// presenter window closes, its destruction is announced to every window, and
// a presenter window whose display went away closes instead of lingering
// where nobody sees it, and a window whose page died gets it back
// (lib/window_recovery.h).
#include "lib/app_state.h"
#include "shell/shell.h"

namespace orlavex {

// Sent to a window after its size or minimised state changed, with
// {"minimized": bool}, so that its page can watch for minimising.
inline constexpr const char* kWindowResizedEvent = "orlavex:window-resized";

void applyWindowEventPolicy(AppState& state, const shell::WindowEvent& event);

}  // namespace orlavex
