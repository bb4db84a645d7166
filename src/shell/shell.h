#pragma once
// The platform seam: everything the operating system's webview shell gives the
// host. Nothing outside src/shell includes GTK or WebKit headers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bibletext/result.h"
#include "lib/bridge.h"
#include "lib/config.h"
#include "lib/json.h"

namespace orlavex::shell {

using Json = orlavex::Json;

// A command call from a page, already decoded and checked to come from the
// app's origin by the bridge (lib/bridge.h), which every shell runs.
using bridge::Invocation;
using bridge::InvokeHandler;
using bridge::ReplyFn;

// One display as the window system reports it, in physical pixels and
// desktop coordinates.
struct MonitorInfo {
  std::optional<std::string> name;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  double scaleFactor = 1.0;
};

// What happened to a window (or, for MonitorsChanged, to the set of displays;
// its label is empty). A shell reports Destroyed exactly once per window.
// PageEnded: the process behind the window's page ended while the window
// stays (the page is dead: it draws its last frame and answers nothing);
// `reason` then says why, one of the kPageEnded... texts.
enum class WindowEventKind { Resized, CloseRequested, Destroyed, MonitorsChanged, PageEnded };
inline constexpr const char* kPageEndedCrashed = "crashed";
inline constexpr const char* kPageEndedOutOfMemory = "out-of-memory";
inline constexpr const char* kPageEndedOther = "ended";
struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  std::string reason;
};
using WindowEventHandler = std::function<void(const WindowEvent&)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // The per-user application data directory of `identifier` (not created).
  virtual Result<std::filesystem::path> appDataDir(const std::string& identifier) = 0;

  // Where page calls of commands go; set before run().
  virtual void setInvokeHandler(InvokeHandler handler) = 0;

  // Runs the event loop on the calling thread. `onReady` runs once when the
  // loop is running. Returns the exit status once the last window has closed
  // or exit() was called.
  virtual int run(const std::function<void()>& onReady) = 0;
  virtual void exit(int status) = 0;

  // Windows by label. Sizes and positions are physical pixels; the verbs fail
  // with the window system's text (or "no window labelled ..." when absent).
  virtual Status createWindow(const WindowSettings& settings) = 0;
  virtual bool hasWindow(const std::string& label) const = 0;
  // Asks the window to close; it is destroyed (and reported so) at once.
  virtual Status closeWindow(const std::string& label) = 0;
  virtual Status setWindowSize(const std::string& label, unsigned width, unsigned height) = 0;
  virtual Status setWindowPosition(const std::string& label, int x, int y) = 0;
  // Full screen on the display the window stands on.
  virtual Status setFullscreen(const std::string& label, bool fullscreen) = 0;
  virtual Status setAlwaysOnTop(const std::string& label, bool above) = 0;
  virtual Status showWindow(const std::string& label) = 0;
  virtual Status focusWindow(const std::string& label) = 0;
  virtual Result<bool> isMinimized(const std::string& label) = 0;
  // Loads the window's page again at the address it was on (the front end's
  // route lives in that address), with a fresh page process if its own ended.
  virtual Status reloadPage(const std::string& label) = 0;
  // Window and display events go here; set before run().
  virtual void setWindowEventHandler(WindowEventHandler handler) = 0;

  // The displays in the window system's order, and the main display when the
  // window system can tell.
  virtual Result<std::vector<MonitorInfo>> monitors() = 0;
  virtual std::optional<MonitorInfo> primaryMonitor() = 0;

  // Native events to one window (by label) or to all; bridge::eventTargets
  // decides which. The payload travels as JSON text: a page's payload is
  // handed on as it came (a presenter state can be many megabytes), never
  // parsed into a tree and encoded again.
  virtual void emitJsonText(const std::string& event, std::string payloadJson,
                            const std::optional<std::string>& targetLabel) = 0;
  static Error noSuchWindow(const std::string& label) { return fail("no window labelled " + label); }
  void emit(const std::string& event, const Json& payload, const std::optional<std::string>& targetLabel) {
    emitJsonText(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace), targetLabel);
  }
  // A message on a channel a page created and passed as a command argument.
  virtual void sendToChannel(const std::string& windowLabel, std::uint64_t channelId, const Json& message) = 0;
  // Runs `work` on the event loop's thread (from a command's worker thread,
  // e.g. to end the loop). A shell whose loop is the caller's runs it at once.
  virtual void runOnMainThread(std::function<void()> work) { work(); }
  // Start-up work the first screen does not need waits for it: `work` runs on
  // the main thread once the page of window `label` has loaded and drawn its
  // first frame. A shell that cannot tell (or has no such window) runs it at
  // once.
  virtual void whenPageLoaded(const std::string& /*label*/, std::function<void()> work) { work(); }
  // Runs `work` on a worker thread, then `done` on the main thread. Work
  // still running when the event loop ends is waited for, and its `done`
  // never runs. A shell without threads of its own runs both at once.
  virtual void runInBackground(std::function<void()> work, std::function<void()> done) {
    work();
    done();
  }

  // One running program per user session. Registers this process under
  // `appId`; when another process already holds it, hands `args` to that one
  // and answers true (this process then ends without a window). Answers false
  // when this process is the first, or when the session offers no way to
  // find a running one (then every start is its own window).
  virtual bool handOverToRunningInstance(const std::string& /*appId*/, const std::vector<std::string>& /*args*/) {
    return false;
  }
  // Where the arguments of a later start arrive (on the main thread), once
  // this process is the running one.
  virtual void setHandOverHandler(std::function<void(const std::vector<std::string>&)> /*handler*/) {}
  // Brings the window to the front and moves its page to the front end's
  // route (e.g. "/plans/42"), as a link inside the app would.
  virtual Status openRoute(const std::string& label, const std::string& /*route*/) { return noSuchWindow(label); }

  // A note over the main window while a long first-start job runs, with its
  // progress (0..1); callable from any thread. hideProgress removes it.
  virtual void showProgress(const std::string& /*text*/, double /*fraction*/) {}
  virtual void hideProgress() {}
  // A modal error message the user closes; returns when it is closed. Main
  // thread only. For failures that end the program before it can show a page.
  virtual void showErrorDialog(const std::string& /*title*/, const std::string& /*detail*/) {}

  // The operating system's protected credential store. Load answers nullopt
  // when nothing is stored; every call fails when no store answers.
  virtual Result<std::optional<std::string>> loadSecret(const std::string& account) = 0;
  virtual Status storeSecret(const std::string& account, const std::string& secret) = 0;
  virtual Status deleteSecret(const std::string& account) = 0;

  // The same three answering later, on the main loop: the first question to
  // a keyring may wait for D-Bus to start its daemon, and the page must not
  // stop drawing meanwhile. These versions answer at once from the blocking
  // calls; a shell whose store can answer without blocking overrides them.
  using SecretAnswer = std::function<void(Result<std::optional<std::string>>)>;
  using StatusAnswer = std::function<void(Status)>;
  virtual void loadSecretLater(const std::string& account, SecretAnswer done) { done(loadSecret(account)); }
  virtual void storeSecretLater(const std::string& account, const std::string& secret, StatusAnswer done) {
    done(storeSecret(account, secret));
  }
  virtual void deleteSecretLater(const std::string& account, StatusAnswer done) { done(deleteSecret(account)); }
};

}  // namespace orlavex::shell
