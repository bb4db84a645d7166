#pragma once
// The shell on Linux: GTK 3 windows holding WebKitGTK webviews that share one
// web context, so both windows share one origin (local storage,
// BroadcastChannel). It only moves strings: page messages go to the bridge
// (lib/bridge.h) and its replies and events go back to the pages. By job:
// gtk_shell.cpp (loop, bridge, events), windows.cpp (windows and navigation),
// app_scheme.cpp (embedded assets), secrets.cpp (credential store),
// main_loop.cpp (the one hop onto the main loop), monitors.cpp (displays and
// window placement), desktop.cpp (one running instance, progress notes and
// error dialogs).
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/bridge.h"
#include "shell/shell.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GtkWidget GtkWidget;
typedef struct _GApplication GApplication;

namespace orlavex::shell {

class GtkShell final : public Shell {
 public:
  explicit GtkShell(const AppConfig& config = embeddedConfig());
  ~GtkShell() override;

  Result<std::filesystem::path> appDataDir(const std::string& identifier) override;
  void setInvokeHandler(InvokeHandler handler) override;
  int run(const std::function<void()>& onReady) override;
  void exit(int status) override;
  Status createWindow(const WindowSettings& settings) override;
  bool hasWindow(const std::string& label) const override;
  Status closeWindow(const std::string& label) override;
  Status setWindowSize(const std::string& label, unsigned width, unsigned height) override;
  Status setWindowPosition(const std::string& label, int x, int y) override;
  Status setFullscreen(const std::string& label, bool fullscreen) override;
  Status setAlwaysOnTop(const std::string& label, bool above) override;
  Status showWindow(const std::string& label) override;
  Status focusWindow(const std::string& label) override;
  Result<bool> isMinimized(const std::string& label) override;
  Status reloadPage(const std::string& label) override;
  void setWindowEventHandler(WindowEventHandler handler) override;
  Result<std::vector<MonitorInfo>> monitors() override;
  std::optional<MonitorInfo> primaryMonitor() override;
  void emitJsonText(const std::string& event, std::string payloadJson,
                    const std::optional<std::string>& targetLabel) override;
  void sendToChannel(const std::string& windowLabel, std::uint64_t channelId, const Json& message) override;
  void runOnMainThread(std::function<void()> work) override;
  void whenPageLoaded(const std::string& label, std::function<void()> work) override;
  void runInBackground(std::function<void()> work, std::function<void()> done) override;
  Result<std::optional<std::string>> loadSecret(const std::string& account) override;
  Status storeSecret(const std::string& account, const std::string& secret) override;
  Status deleteSecret(const std::string& account) override;
  void loadSecretLater(const std::string& account, SecretAnswer done) override;
  void storeSecretLater(const std::string& account, const std::string& secret, StatusAnswer done) override;
  void deleteSecretLater(const std::string& account, StatusAnswer done) override;
  bool handOverToRunningInstance(const std::string& appId, const std::vector<std::string>& args) override;
  void setHandOverHandler(std::function<void(const std::vector<std::string>&)> handler) override;
  Status openRoute(const std::string& label, const std::string& route) override;
  void showProgress(const std::string& text, double fraction) override;
  void hideProgress() override;
  void showErrorDialog(const std::string& title, const std::string& detail) override;

  // Test builds only: told every progress note and error dialog as it is
  // shown; with dialogAutoCloseMs above 0 an error dialog closes itself after
  // that long, so a test sees it without a person to close it.
  std::function<void(const std::string& text, double fraction)> progressHook;
  std::function<void(const std::string& title, const std::string& detail)> dialogHook;
  // Test builds only: told when the progress window really appears, with the
  // milliseconds since the job's first progress note.
  std::function<void(long long sinceFirstNoteMs)> progressWindowHook;
  unsigned dialogAutoCloseMs = 0;

  // Test builds only: a script injected at document start of every page of
  // windows created afterwards, before the page's own scripts.
  void addDocumentStartScript(std::string source);

  // Called when a window's page has finished loading (test builds use it to
  // report start-up time).
  std::function<void(const std::string& label)> pageLoadedHook;

  // Test builds only: when set before a window is created, its pages get a
  // script message handler "orlavexMark" whose messages (text) arrive here at
  // once, so a benchmark can time page events on the host's one clock.
  std::function<void(const std::string& label, const std::string& text)> markHook;

  // For the test probe of test builds only.
  WebKitWebView* webView(const std::string& label) const;
  GtkWidget* nativeWindow(const std::string& label) const;
  std::vector<std::string> windowLabels() const;

  // Internal: used by the GTK signal handlers of this shell's files.
  struct Window;
  const AppConfig& config() const { return config_; }
  const bridge::Bridge& bridge() const { return bridge_; }
  void onWindowDestroyed(const std::string& label);
  void reportWindowEvent(const std::string& label, WindowEventKind kind, std::string reason = {});
  Window* findWindow(const std::string& label) const;
  void onHandedOver(const std::vector<std::string>& args);
  void onPageLoaded(Window& window);
  void onFirstFrameDrawn(Window& window);

 private:
  void ensureContext();
  void warmCredentialStore();
  void openProgressWindow();
  void updateProgressWindow();
  void watchMonitors();
  void evaluateIn(WebKitWebView* view, const std::string& script);

  const AppConfig& config_;
  bridge::Bridge bridge_;
  std::vector<std::string> startScripts_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  WindowEventHandler windowEvents_;
  bool watchingMonitors_ = false;
  int exitStatus_ = 0;
  bool quitting_ = false;
  GApplication* instance_ = nullptr;  // the session-wide registration of this process
  std::function<void(const std::vector<std::string>&)> handOverHandler_;
  GtkWidget* progressWindow_ = nullptr;
  GtkWidget* progressLabel_ = nullptr;
  GtkWidget* progressBar_ = nullptr;
  std::string progressText_;
  double progressFraction_ = 0;
  unsigned progressTimer_ = 0;  // the delay before the progress window may appear
  bool progressShown_ = false;  // this job's window has appeared (and may have been closed)
  long long progressStartedUs_ = 0;
  bool credentialStoreWarmed_ = false;
  // Background work (runInBackground); joined when the event loop has ended.
  std::vector<std::jthread> workers_;
};

}  // namespace orlavex::shell
