#pragma once
// The shell test double: windows, displays, events and the credential store
// in memory, so that commands, dispatch, start-up and the window-event policy
// run without a display. Page messages go through the same bridge code the
// real shells use. Every window verb is written to `calls` (to check the
// order of steps) and can be made to fail through `failing`.
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace orlavex::test_support {

using Json = orlavex::Json;

class FakeShell : public shell::Shell {
 public:
  std::filesystem::path dataHome;  // plays XDG_DATA_HOME
  bool credentialStoreAvailable = true;
  std::map<std::string, std::string> secrets;
  std::vector<WindowSettings> windows;
  // Placement and state of each open window, by label.
  struct WindowState {
    unsigned width = 0, height = 0;
    int x = 0, y = 0;
    bool fullscreen = false, alwaysOnTop = false, visible = false, focused = false, minimized = false;
  };
  std::map<std::string, WindowState> windowState;
  // The displays and the main one, as a window system would report them.
  std::vector<shell::MonitorInfo> monitorList;
  std::optional<shell::MonitorInfo> primary;
  // e.g. "closeWindow presenter", "setWindowSize presenter 1920x1080".
  std::vector<std::string> calls;
  // Verb names ("monitors", "closeWindow", "createWindow", "setWindowSize",
  // "setWindowPosition", "setFullscreen", "setAlwaysOnTop", "showWindow",
  // "focusWindow", "isMinimized", "reloadPage") that fail with "<verb> failed".
  std::set<std::string> failing;
  shell::WindowEventHandler windowEvents;
  struct Emitted {
    std::string event;
    Json payload;
    std::optional<std::string> target;
  };
  std::vector<Emitted> emitted;
  // Events as each window's page receives them, by window label.
  std::map<std::string, std::vector<std::pair<std::string, Json>>> delivered;
  struct ChannelMessage {
    std::string windowLabel;
    std::uint64_t channelId;
    Json message;
  };
  std::vector<ChannelMessage> channelMessages;
  shell::InvokeHandler handler;
  bridge::Bridge bridge{embeddedConfig()};
  int exitStatus = 0;
  bool exitCalled = false;

  FakeShell() {
    bridge.setEmitHandler([this](const std::string& event, std::string payloadJson,
                                 const std::optional<std::string>& target) {
      emitJsonText(event, std::move(payloadJson), target);
    });
  }

  // A page at `pageUri` in window `label` posts `message`, as a webview hands
  // it over; answers the reply text (nullopt when none came synchronously).
  std::optional<std::string> pageMessage(const std::string& label, const std::string& pageUri,
                                         std::string_view message) {
    std::optional<std::string> reply;
    bridge.onPageMessage(label, pageUri, message, [&reply](const std::string& text) { reply = text; });
    return reply;
  }

  Result<std::filesystem::path> appDataDir(const std::string& identifier) override {
    if (dataHome.empty()) return fail("no home directory");
    return dataHome / identifier;
  }
  void setInvokeHandler(shell::InvokeHandler h) override {
    handler = h;
    bridge.setInvokeHandler(std::move(h));
  }
  // The loop "runs" onReady, then lets the test call in through `whileRunning`.
  std::function<void()> whileRunning;
  int run(const std::function<void()>& onReady) override {
    onReady();
    if (!exitCalled && whileRunning) whileRunning();
    return exitStatus;
  }
  void exit(int status) override {
    exitStatus = status;
    exitCalled = true;
    windows.clear();
  }
  Status createWindow(const WindowSettings& settings) override {
    calls.push_back("createWindow " + settings.label);
    if (failing.count("createWindow")) return fail("createWindow failed");
    if (hasWindow(settings.label)) return fail("a window labelled " + settings.label + " already exists");
    windows.push_back(settings);
    WindowState state;
    state.width = static_cast<unsigned>(settings.width);
    state.height = static_cast<unsigned>(settings.height);
    state.fullscreen = settings.fullscreen;
    state.alwaysOnTop = settings.alwaysOnTop;
    state.visible = settings.visible;
    windowState[settings.label] = state;
    return okStatus();
  }
  bool hasWindow(const std::string& label) const override {
    for (const auto& w : windows)
      if (w.label == label) return true;
    return false;
  }
  // Like a real shell: a closed window is destroyed at once and reported so.
  Status closeWindow(const std::string& label) override {
    calls.push_back("closeWindow " + label);
    if (failing.count("closeWindow")) return fail("closeWindow failed");
    if (!hasWindow(label)) return fail("no window labelled " + label);
    std::erase_if(windows, [&](const WindowSettings& w) { return w.label == label; });
    windowState.erase(label);
    report(label, shell::WindowEventKind::Destroyed);
    return okStatus();
  }
  Status setWindowSize(const std::string& label, unsigned width, unsigned height) override {
    return verb("setWindowSize", label, std::to_string(width) + "x" + std::to_string(height),
                [&](WindowState& w) { w.width = width, w.height = height; });
  }
  Status setWindowPosition(const std::string& label, int x, int y) override {
    return verb("setWindowPosition", label, std::to_string(x) + "," + std::to_string(y),
                [&](WindowState& w) { w.x = x, w.y = y; });
  }
  Status setFullscreen(const std::string& label, bool on) override {
    return verb("setFullscreen", label, on ? "true" : "false", [&](WindowState& w) { w.fullscreen = on; });
  }
  Status setAlwaysOnTop(const std::string& label, bool on) override {
    return verb("setAlwaysOnTop", label, on ? "true" : "false", [&](WindowState& w) { w.alwaysOnTop = on; });
  }
  Status showWindow(const std::string& label) override {
    return verb("showWindow", label, "", [&](WindowState& w) { w.visible = true; });
  }
  Status focusWindow(const std::string& label) override {
    return verb("focusWindow", label, "", [&](WindowState& w) { w.focused = true; });
  }
  // Pages loaded again, by window label (reloadPage).
  std::map<std::string, int> reloads;
  Status reloadPage(const std::string& label) override {
    calls.push_back("reloadPage " + label);
    if (failing.count("reloadPage")) return fail("reloadPage failed");
    if (!hasWindow(label)) return fail("no window labelled " + label);
    ++reloads[label];
    return okStatus();
  }
  // The page process behind window `label` ended, as a webview reports it.
  void pageEnded(const std::string& label, const std::string& reason) {
    if (windowEvents) windowEvents(shell::WindowEvent{label, shell::WindowEventKind::PageEnded, reason});
  }
  Result<bool> isMinimized(const std::string& label) override {
    if (failing.count("isMinimized")) return fail("isMinimized failed");
    auto it = windowState.find(label);
    if (it == windowState.end()) return fail("no window labelled " + label);
    return it->second.minimized;
  }
  void setWindowEventHandler(shell::WindowEventHandler handler) override { windowEvents = std::move(handler); }
  Result<std::vector<shell::MonitorInfo>> monitors() override {
    if (failing.count("monitors")) return fail("monitors failed");
    return monitorList;
  }
  std::optional<shell::MonitorInfo> primaryMonitor() override { return primary; }

  // What the window system would report.
  void report(const std::string& label, shell::WindowEventKind kind) {
    if (windowEvents) windowEvents(shell::WindowEvent{label, kind, {}});
  }
  void minimize(const std::string& label) {
    windowState.at(label).minimized = true;
    report(label, shell::WindowEventKind::Resized);
  }
  // The events a page in `label` received with this name.
  std::vector<Json> received(const std::string& label, const std::string& event) const {
    std::vector<Json> payloads;
    if (auto it = delivered.find(label); it != delivered.end())
      for (const auto& [name, payload] : it->second)
        if (name == event) payloads.push_back(payload);
    return payloads;
  }

  void emitJsonText(const std::string& event, std::string payloadJson,
                    const std::optional<std::string>& target) override {
    const Json payload = Json::parse(payloadJson);
    emitted.push_back({event, payload, target});
    std::vector<std::string> labels;
    for (const auto& w : windows) labels.push_back(w.label);
    for (const auto& label : bridge::eventTargets(labels, target)) delivered[label].emplace_back(event, payload);
  }
  void sendToChannel(const std::string& label, std::uint64_t id, const Json& message) override {
    channelMessages.push_back({label, id, message});
  }
  // The desktop-session verbs: a running instance to hand over to (when
  // `runningInstance` is set), the routes opened, and the error dialogs shown.
  bool runningInstance = false;
  std::vector<std::string> handedOver;
  std::function<void(const std::vector<std::string>&)> handOverHandler;
  std::vector<std::pair<std::string, std::string>> dialogs;
  bool handOverToRunningInstance(const std::string&, const std::vector<std::string>& args) override {
    if (!runningInstance) return false;
    handedOver = args;
    return true;
  }
  void setHandOverHandler(std::function<void(const std::vector<std::string>&)> h) override {
    handOverHandler = std::move(h);
  }
  Status openRoute(const std::string& label, const std::string& route) override {
    calls.push_back("openRoute " + label + (route.empty() ? "" : " " + route));
    if (!hasWindow(label)) return fail("no window labelled " + label);
    return okStatus();
  }
  // Start-up ordering. With holdPageLoad a window's page "loads" only when
  // the test calls finishPageLoad(); with holdBackground, work handed to
  // runInBackground waits for finishBackground(). Otherwise both run at once.
  bool holdPageLoad = false;
  bool holdBackground = false;
  std::vector<std::pair<std::string, std::function<void()>>> afterPageLoad;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> background;
  void whenPageLoaded(const std::string& label, std::function<void()> work) override {
    if (!holdPageLoad) return work();
    afterPageLoad.emplace_back(label, std::move(work));
  }
  void runInBackground(std::function<void()> work, std::function<void()> done) override {
    if (!holdBackground) {
      work();
      return done();
    }
    background.emplace_back(std::move(work), std::move(done));
  }
  void finishPageLoad() {
    for (auto& [label, work] : std::exchange(afterPageLoad, {})) work();
  }
  void finishBackground() {
    for (auto& [work, done] : std::exchange(background, {})) {
      work();
      done();
    }
  }
  void showErrorDialog(const std::string& title, const std::string& detail) override {
    calls.push_back("showErrorDialog");
    dialogs.emplace_back(title, detail);
  }
  Result<std::optional<std::string>> loadSecret(const std::string& account) override {
    if (!credentialStoreAvailable) return fail("The system keyring is not available: no secret service");
    auto it = secrets.find(account);
    if (it == secrets.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  Status storeSecret(const std::string& account, const std::string& secret) override {
    if (!credentialStoreAvailable) return fail("The system keyring is not available: no secret service");
    secrets[account] = secret;
    return okStatus();
  }
  Status deleteSecret(const std::string& account) override {
    if (!credentialStoreAvailable) return fail("The system keyring is not available: no secret service");
    secrets.erase(account);
    return okStatus();
  }

 private:
  template <typename Change>
  Status verb(const std::string& name, const std::string& label, const std::string& detail, Change change) {
    calls.push_back(name + " " + label + (detail.empty() ? "" : " " + detail));
    if (failing.count(name)) return fail(name + " failed");
    auto it = windowState.find(label);
    if (it == windowState.end()) return fail("no window labelled " + label);
    change(it->second);
    return okStatus();
  }
};

// A fresh temporary directory, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlavex-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orlavex::test_support
