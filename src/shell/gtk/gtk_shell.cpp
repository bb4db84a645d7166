// The GTK shell's loop, bridge and events (see gtk_shell.h).
#include "shell/gtk/gtk_shell.h"

#include <pthread.h>

#include <iostream>
#include <utility>

#include "shell/gtk/gtk_window.h"
#include "shell/gtk/main_loop.h"

namespace orlavex::shell {

std::string takeError(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

GtkShell::GtkShell(const AppConfig& config) : config_(config), bridge_(config) {
  bridge_.setEmitHandler([this](const std::string& event, std::string payloadJson,
                                const std::optional<std::string>& target) {
    emitJsonText(event, std::move(payloadJson), target);
  });
}

GtkShell::~GtkShell() {
  if (progressTimer_) g_source_remove(progressTimer_);
  if (context_) g_object_unref(context_);
  if (instance_) g_object_unref(instance_);
}

Result<std::filesystem::path> GtkShell::appDataDir(const std::string& identifier) {
  const char* base = g_get_user_data_dir();  // XDG_DATA_HOME or ~/.local/share
  if (!base || !*base) return fail("no user data directory is known for this user");
  return std::filesystem::path(base) / identifier;
}

void GtkShell::setInvokeHandler(InvokeHandler handler) {
  // An asynchronous command may answer from another thread: its reply hops
  // back to the main loop before it touches WebKit (see the script handler).
  bridge_.setInvokeHandler(std::move(handler));
}

void GtkShell::addDocumentStartScript(std::string source) { startScripts_.push_back(std::move(source)); }

void GtkShell::ensureContext() {
  if (context_) return;
  // Website data (local storage, caches) lives with the app's own data.
  const std::string dataDir = (std::filesystem::path(g_get_user_data_dir()) / config_.identifier / "webview").string();
  const std::string cacheDir = (std::filesystem::path(g_get_user_cache_dir()) / config_.identifier).string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One app whose pages come from memory and whose routes never leave the
  // page: no use for a cache of past pages or of decoded resources, which a
  // browser keeps; offline reading comes from the local database.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  registerAppScheme(context_, config_);
}

int GtkShell::run(const std::function<void()>& onReady) {
  chooseWebViewRendering();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "Error running Orlavex application: cannot open a display (is DISPLAY set?)" << std::endl;
    return 0;
  }
  ensureContext();
  watchMonitors();
  queueOnMainLoop(onReady, /*urgent=*/true);
  gtk_main();
  workers_.clear();  // waits for background work still running
  return exitStatus_;
}

void GtkShell::onPageLoaded(Window& window) {
  if (window.pageLoaded) return;
  window.pageLoaded = true;
  // The page reports its first frame (kFirstFrameScript); should that
  // message never come, the waiting work starts a little later all the same.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT_IDLE, 3000,
      [](gpointer data) -> gboolean {
        auto* shell = static_cast<GtkShell*>(data);
        for (const auto& label : shell->windowLabels())
          if (Window* window = shell->findWindow(label); window && window->pageLoaded)
            shell->onFirstFrameDrawn(*window);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkShell::onFirstFrameDrawn(Window& window) {
  if (window.firstFrameDrawn) return;
  window.firstFrameDrawn = true;
  // The keyring daemon may have to start, the database be set up and the
  // Bibles copied: all of it competes with the web process for the CPU, so
  // it waits until the first screen is on the display.
  if (!credentialStoreWarmed_) {
    credentialStoreWarmed_ = true;
    queueOnMainLoop([this] { warmCredentialStore(); });
  }
  for (auto& work : std::exchange(window.afterPageLoad, {})) queueOnMainLoop(std::move(work));
}

void GtkShell::whenPageLoaded(const std::string& label, std::function<void()> work) {
  Window* window = findWindow(label);
  if (!window || window->firstFrameDrawn) return queueOnMainLoop(std::move(work));
  window->afterPageLoad.push_back(std::move(work));
}

void GtkShell::runInBackground(std::function<void()> work, std::function<void()> done) {
  workers_.emplace_back([work = std::move(work), done = std::move(done)]() mutable {
    pthread_setname_np(pthread_self(), "background");  // its CPU shows apart in top and the benchmark
    work();
    queueOnMainLoop(std::move(done));
  });
}

void GtkShell::exit(int status) {
  exitStatus_ = status;
  quitting_ = true;
  for (const auto& label : windowLabels()) (void)closeWindow(label);
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::evaluateIn(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::emitJsonText(const std::string& event, std::string payloadJson,
                            const std::optional<std::string>& targetLabel) {
  // Test builds time this leg of an event's way from page to page.
  if (markHook) markHook("host", "leg host-emit-received");
  auto script = std::make_shared<const std::string>(bridge::eventDeliveryScript(event, payloadJson));
  payloadJson.clear();
  payloadJson.shrink_to_fit();
  runOnMainLoop([this, targetLabel, script] {
    for (const auto& label : bridge::eventTargets(windowLabels(), targetLabel)) evaluateIn(webView(label), *script);
    if (markHook) markHook("host", "leg host-emit-handed-on");
  });
}

void GtkShell::setWindowEventHandler(WindowEventHandler handler) { windowEvents_ = std::move(handler); }

void GtkShell::reportWindowEvent(const std::string& label, WindowEventKind kind, std::string reason) {
  // Pages end with their windows when the program quits: nothing to bring back.
  if (kind == WindowEventKind::PageEnded && quitting_) return;
  if (windowEvents_) windowEvents_(WindowEvent{label, kind, std::move(reason)});
}

void GtkShell::sendToChannel(const std::string& windowLabel, std::uint64_t channelId, const Json& message) {
  runOnMainLoop([this, windowLabel, script = bridge::channelDeliveryScript(channelId, message)] {
    if (WebKitWebView* view = webView(windowLabel)) evaluateIn(view, script);
  });
}

void GtkShell::runOnMainThread(std::function<void()> work) { runOnMainLoop(std::move(work)); }

}  // namespace orlavex::shell
