#pragma once
// A window whose page died comes back: the page process behind a window can
// crash or be ended (out of memory) while the window stays, showing its last
// frame and answering nothing (a projector frozen on the last verse while the
// operator steps on). The host loads the page again at the same address, so
// the main window returns to its route and the presenter window boots, says
// "ready" and gets the current slide again; and it tells the operator.
//
// The telling must survive the main window's own reload, whose new page has
// no listener yet when the host knows of it. So each reload leaves a notice
// here, and the event "orlavex:window-reloaded" ({"label", "reason"}) to the
// main window only says "there is news": the main window's page takes the
// notices with the command "take_window_notices" when the event comes and once
// when its listener is in place, and each notice is taken exactly once.
#include <vector>

#include "lib/app_state.h"
#include "lib/json.h"

namespace orlavex {

inline constexpr const char* kWindowReloadedEvent = "orlavex:window-reloaded";
// Notices kept while no page takes them; older ones give way.
inline constexpr std::size_t kMaxReloadNotices = 16;

// The policy for a WindowEventKind::PageEnded event of window `label`.
void recoverEndedPage(AppState& state, const std::string& label, const std::string& reason);

// The notices not yet taken, oldest first; they are gone afterwards.
std::vector<PageReloadNotice> takeReloadNotices(AppState& state);

Json toJson(const PageReloadNotice& notice);

}  // namespace orlavex
