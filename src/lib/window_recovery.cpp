// Loading a dead page again and telling the operator (see window_recovery.h).
#include "lib/window_recovery.h"

#include <utility>

namespace orlavex {

void recoverEndedPage(AppState& state, const std::string& label, const std::string& reason) {
  // A window on its way out has nothing to come back to.
  if (!state.shell.hasWindow(label)) return;
  if (!state.shell.reloadPage(label)) return;
  auto& notices = state.reloadNotices;
  notices.push_back({label, reason});
  if (notices.size() > kMaxReloadNotices) notices.erase(notices.begin());
  state.shell.emit(kWindowReloadedEvent, toJson(notices.back()), std::string("main"));
}

std::vector<PageReloadNotice> takeReloadNotices(AppState& state) { return std::exchange(state.reloadNotices, {}); }

Json toJson(const PageReloadNotice& notice) { return Json{{"label", notice.label}, {"reason", notice.reason}}; }

}  // namespace orlavex
