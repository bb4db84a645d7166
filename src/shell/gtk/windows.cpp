// The GTK shell's windows: one webview per window on the shared context, the
// bridge's script and message handler, and the navigation policy that keeps
// the app's windows on the app's pages.
#include <iostream>

#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/main_loop.h"

namespace orlavex::shell {

namespace {

std::string appOriginPrefix() { return std::string(kAppOrigin) + "/"; }

// The app's own pages stay; web links open in the user's browser.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer userData) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* window = static_cast<GtkShell::Window*>(userData);
  auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
  const std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && bridge::isAppUri(uri, window->shell->config())) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (uri.rfind("https:", 0) == 0 || uri.rfind("mailto:", 0) == 0) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      std::cerr << "Could not open " << uri << ": " << takeError(error) << std::endl;
    }
  }
  return TRUE;
}

// A page's message: handed to the bridge as text with the page's address; the
// reply text goes back to the page's promise on the main loop.
gboolean onScriptMessageWithReply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  // A presenter state can be many megabytes: the bridge reads the text in
  // place rather than from a copy.
  g_autofree gchar* text = jsc_value_to_string(value);
  const std::string_view message = text ? std::string_view(text) : std::string_view();
  const char* uri = webkit_web_view_get_uri(window->view);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  window->shell->bridge().onPageMessage(window->label, uri ? uri : "", message, [reply, context](const std::string& answer) {
    runOnMainLoop([reply, context, answer] {
      JSCValue* result = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  return TRUE;
}

void onMark(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (window->shell->markHook) window->shell->markHook(window->label, text ? text : "");
  g_free(text);
}

void onFirstFrame(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  window->shell->onFirstFrameDrawn(*window);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (window->shell->pageLoadedHook) window->shell->pageLoadedHook(window->label);
  window->shell->onPageLoaded(*window);
}

// The page's process ended while the window stays (a crash, the memory
// limit): reported after the signal, since the policy loads the page again.
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                ? kPageEndedCrashed
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? kPageEndedOutOfMemory
                                                                         : kPageEndedOther;
  std::cerr << "The page of window " << window->label << " ended (" << why << "); loading it again" << std::endl;
  queueOnMainLoop([shell = window->shell, label = window->label, why] {
    if (shell->hasWindow(label)) shell->reportWindowEvent(label, WindowEventKind::PageEnded, why);
  });
}

void onWindowDestroy(GtkWidget*, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  window->shell->onWindowDestroyed(window->label);
}

// The close button (or the window manager's close): the policy may act
// first; the window then closes as usual.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  window->shell->reportWindowEvent(window->label, WindowEventKind::CloseRequested);
  return FALSE;
}

// A change of size or of the minimised state counts as a resize; a move
// alone does not. The report waits for the signal to finish, since the policy
// may destroy this very window.
void reportIfResized(GtkShell::Window* window, int width, int height, bool minimized) {
  if (width == window->lastWidth && height == window->lastHeight && minimized == window->lastMinimized) return;
  window->lastWidth = width;
  window->lastHeight = height;
  window->lastMinimized = minimized;
  queueOnMainLoop([shell = window->shell, label = window->label] {
    if (shell->hasWindow(label)) shell->reportWindowEvent(label, WindowEventKind::Resized);
  });
}

gboolean onConfigureEvent(GtkWidget*, GdkEventConfigure* event, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  reportIfResized(window, event->width, event->height, window->lastMinimized);
  return FALSE;
}

gboolean onWindowStateEvent(GtkWidget*, GdkEventWindowState* event, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    reportIfResized(window, window->lastWidth, window->lastHeight,
                    (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  return FALSE;
}

void addScript(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

Status GtkShell::createWindow(const WindowSettings& settings) {
  if (windows_.count(settings.label)) return fail("a window labelled " + settings.label + " already exists");
  ensureContext();
  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = settings.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : startScripts_) addScript(content, source.c_str());
  addScript(content, kBridgeScript);
  addScript(content, kFirstFrameScript);
  g_signal_connect(content, "script-message-received::orlavexDrawn", G_CALLBACK(onFirstFrame), window.get());
  webkit_user_content_manager_register_script_message_handler(content, "orlavexDrawn");
  g_signal_connect(content, "script-message-with-reply-received::orlavex", G_CALLBACK(onScriptMessageWithReply),
                   window.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "orlavex", nullptr);
  if (markHook) {
    g_signal_connect(content, "script-message-received::orlavexMark", G_CALLBACK(onMark), window.get());
    webkit_user_content_manager_register_script_message_handler(content, "orlavexMark");
  }

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* webSettings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_developer_extras(webSettings, !config_.devServer.empty());
  webkit_settings_set_javascript_can_access_clipboard(webSettings, TRUE);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(onDecidePolicy), window.get());
  g_signal_connect(window->view, "load-changed", G_CALLBACK(onLoadChanged), window.get());
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), window.get());

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtkWindow = GTK_WINDOW(window->window);
  gtk_window_set_title(gtkWindow, settings.title.c_str());
  gtk_window_set_default_size(gtkWindow, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.minWidth;
  hints.min_height = settings.minHeight;
  gtk_window_set_geometry_hints(gtkWindow, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (settings.centered) gtk_window_set_position(gtkWindow, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(gtkWindow, settings.resizable);
  gtk_window_set_decorated(gtkWindow, settings.decorations);
  gtk_window_set_deletable(gtkWindow, settings.closable);
  gtk_window_set_keep_above(gtkWindow, settings.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(gtkWindow, settings.skipTaskbar);
  gtk_window_set_accept_focus(gtkWindow, TRUE);
  gtk_widget_set_name(window->window, settings.label.c_str());
  if (settings.transparent) {
    // Window and page both see-through where the page paints nothing.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window->window)))
      gtk_widget_set_visual(window->window, visual);
    gtk_widget_set_app_paintable(window->window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  g_signal_connect(window->window, "destroy", G_CALLBACK(onWindowDestroy), window.get());
  g_signal_connect(window->window, "delete-event", G_CALLBACK(onDeleteEvent), window.get());
  g_signal_connect(window->window, "configure-event", G_CALLBACK(onConfigureEvent), window.get());
  g_signal_connect(window->window, "window-state-event", G_CALLBACK(onWindowStateEvent), window.get());

  // A window's address is relative to the front end's root ("index.html",
  // "/#/presenter-display").
  const std::string relative = settings.url.starts_with('/') ? settings.url.substr(1) : settings.url;
  const std::string base = config_.devServer.empty() ? appOriginPrefix() : config_.devServer;
  const std::string uri = base.ends_with('/') ? base + relative : base + "/" + relative;
  webkit_web_view_load_uri(window->view, uri.c_str());
  if (settings.fullscreen) gtk_window_fullscreen(gtkWindow);
  if (settings.visible) {
    gtk_widget_show_all(window->window);
    if (settings.focused) gtk_window_present(gtkWindow);
  }
  windows_[settings.label] = std::move(window);
  return okStatus();
}

bool GtkShell::hasWindow(const std::string& label) const { return windows_.count(label) > 0; }

Status GtkShell::closeWindow(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return noWindow(label);
  gtk_widget_destroy(it->second->window);  // "destroy" removes it from the map
  return okStatus();
}

Status GtkShell::reloadPage(const std::string& label) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  // The address still holds the route (hash routing); a dead page's process
  // is replaced by a new one.
  webkit_web_view_reload(window->view);
  return okStatus();
}

void GtkShell::onWindowDestroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The Window record is the signal handlers' user data: release it only
  // after the current signal emission has finished.
  std::shared_ptr<Window> released(it->second.release());
  windows_.erase(it);
  queueOnMainLoop([released] {});
  reportWindowEvent(label, WindowEventKind::Destroyed);
  if (windows_.empty() && gtk_main_level() > 0 && !quitting_) gtk_main_quit();
}

GtkShell::Window* GtkShell::findWindow(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> GtkShell::windowLabels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

WebKitWebView* GtkShell::webView(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->view;
}

GtkWidget* GtkShell::nativeWindow(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->window;
}

}  // namespace orlavex::shell
