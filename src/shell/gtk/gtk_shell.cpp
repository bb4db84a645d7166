#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsecret/secret.h>
#include <webkit2/webkit2.h>

#include <iostream>

#include "shell/assets.h"
#include "shell/gtk/bridge_script.h"

namespace orlavex::shell {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

namespace {

std::string appOriginPrefix() { return std::string(kAppOrigin) + "/"; }

std::string toString(gchar* owned) {
  std::string text = owned ? owned : "";
  g_free(owned);
  return text;
}

std::string takeError(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// --- embedded assets on the app's scheme ---

void serveAsset(WebKitURISchemeRequest* request, gpointer userData) {
  const auto* config = static_cast<const AppConfig*>(userData);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = findEmbeddedAsset(path ? path : "/");

  static const char kNotFound[] = "Not found";
  GInputStream* stream = nullptr;
  if (asset) {
    stream = g_memory_input_stream_new_from_data(asset->data, static_cast<gssize>(asset->size), nullptr);
  } else {
    stream = g_memory_input_stream_new_from_data(kNotFound, sizeof(kNotFound) - 1, nullptr);
  }
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, asset ? static_cast<gint64>(asset->size) : sizeof(kNotFound) - 1);
  webkit_uri_scheme_response_set_status(response, asset ? 200 : 404, asset ? "OK" : "Not Found");
  // The headers replace the response's own, so the type goes in them too;
  // style sheets with no type are dropped under strict type checking.
  const std::string mimeType = asset ? std::string(asset->mimeType) : "text/plain; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mimeType.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", config->contentSecurityPolicy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// --- navigation: the app's own pages stay, web links open in the user's browser ---

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer userData) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* window = static_cast<GtkShell::Window*>(userData);
  auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
  const std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && window->shell->isAppUri(uri)) {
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

// --- the bridge ---

gboolean onScriptMessageWithReply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  const std::string message = toString(jsc_value_to_string(value));
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  window->shell->onScriptMessage(*window, message, [reply, context](const std::string& answer) {
    JSCValue* result = jsc_value_new_string(context, answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
  return TRUE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  if (event == WEBKIT_LOAD_FINISHED && window->shell->pageLoadedHook) window->shell->pageLoadedHook(window->label);
}

void onWindowDestroy(GtkWidget*, gpointer userData) {
  auto* window = static_cast<GtkShell::Window*>(userData);
  window->shell->onWindowDestroyed(window->label);
}

const SecretSchema* refreshTokenSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.orlavex.desktop.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

}  // namespace

GtkShell::GtkShell(const AppConfig& config) : config_(config) {}

GtkShell::~GtkShell() {
  if (context_) g_object_unref(context_);
}

Result<std::filesystem::path> GtkShell::appDataDir(const std::string& identifier) {
  const char* base = g_get_user_data_dir();  // XDG_DATA_HOME or ~/.local/share
  if (!base || !*base) return fail("no user data directory is known for this user");
  return std::filesystem::path(base) / identifier;
}

void GtkShell::setInvokeHandler(InvokeHandler handler) { handler_ = std::move(handler); }

bool GtkShell::isAppUri(const std::string& uri) const {
  if (uri.rfind(appOriginPrefix(), 0) == 0) return true;
  return !config_.devServer.empty() && uri.rfind(config_.devServer, 0) == 0;
}

void GtkShell::ensureContext() {
  if (context_) return;
  // Website data (local storage, caches) lives with the app's own data.
  const std::string dataDir = (std::filesystem::path(g_get_user_data_dir()) / config_.identifier / "webview").string();
  const std::string cacheDir = (std::filesystem::path(g_get_user_cache_dir()) / config_.identifier).string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context_, kAppScheme, serveAsset, const_cast<AppConfig*>(&config_), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

int GtkShell::run(const std::function<void()>& onReady) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "Error running Orlavex application: cannot open a display (is DISPLAY set?)" << std::endl;
    return 0;
  }
  ensureContext();
  auto* ready = new std::function<void()>(onReady);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  gtk_main();
  return exitStatus_;
}

void GtkShell::exit(int status) {
  exitStatus_ = status;
  quitting_ = true;
  std::vector<std::string> labels = windowLabels();
  for (const auto& label : labels) closeWindow(label);
  if (gtk_main_level() > 0) gtk_main_quit();
}

Status GtkShell::createWindow(const WindowSettings& settings) {
  if (windows_.count(settings.label)) return fail("a window labelled " + settings.label + " already exists");
  ensureContext();
  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = settings.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::orlavex", G_CALLBACK(onScriptMessageWithReply),
                   window.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "orlavex", nullptr);

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* webSettings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_developer_extras(webSettings, !config_.devServer.empty());
  webkit_settings_set_javascript_can_access_clipboard(webSettings, TRUE);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(onDecidePolicy), window.get());
  g_signal_connect(window->view, "load-changed", G_CALLBACK(onLoadChanged), window.get());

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
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  g_signal_connect(window->window, "destroy", G_CALLBACK(onWindowDestroy), window.get());

  const std::string uri =
      config_.devServer.empty() ? appOriginPrefix() + settings.url : config_.devServer + settings.url;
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

void GtkShell::closeWindow(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  gtk_widget_destroy(it->second->window);  // "destroy" removes it from the map
}

void GtkShell::onWindowDestroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The Window record is the signal handlers' user data: release it only
  // after the current signal emission has finished.
  Window* released = it->second.release();
  windows_.erase(it);
  g_idle_add(
      [](gpointer data) -> gboolean {
        delete static_cast<Window*>(data);
        return G_SOURCE_REMOVE;
      },
      released);
  if (windows_.empty() && gtk_main_level() > 0 && !quitting_) gtk_main_quit();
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

void GtkShell::onScriptMessage(Window& window, const std::string& message,
                               std::function<void(const std::string&)> reply) {
  auto answer = [reply](const Result<Json>& result) {
    Json out = result ? Json{{"ok", true}, {"value", *result}} : Json{{"ok", false}, {"error", result.error()}};
    reply(out.dump());
  };
  // Only pages of the app's own origin may reach the host.
  const char* current = webkit_web_view_get_uri(window.view);
  if (!current || !isAppUri(current)) {
    answer(fail("This page may not call the Orlavex host"));
    return;
  }
  Json request = Json::parse(message, nullptr, false);
  if (!request.is_object() || !request.contains("kind")) {
    answer(fail("malformed bridge message"));
    return;
  }
  const std::string kind = request.value("kind", "");
  if (kind == "invoke" && request["command"].is_string()) {
    if (!handler_) {
      answer(fail("the host is not ready"));
      return;
    }
    Invocation invocation{window.label, request["command"].get<std::string>(), request["args"]};
    // An asynchronous command may answer from another thread: hop back to
    // the main loop before touching WebKit.
    handler_(invocation, [answer](Result<Json> result) {
      if (g_main_context_is_owner(g_main_context_default())) {
        answer(result);
        return;
      }
      auto* pending = new std::pair<decltype(answer), Result<Json>>(answer, std::move(result));
      g_idle_add(
          [](gpointer data) -> gboolean {
            auto* p = static_cast<std::pair<decltype(answer), Result<Json>>*>(data);
            p->first(p->second);
            delete p;
            return G_SOURCE_REMOVE;
          },
          pending);
    });
    return;
  }
  if (kind == "emit" && request["event"].is_string()) {
    std::optional<std::string> target;
    if (request["target"].is_string()) target = request["target"].get<std::string>();
    emit(request["event"].get<std::string>(), request.value("payload", Json(nullptr)), target);
    answer(Json(nullptr));
    return;
  }
  answer(fail("malformed bridge message"));
}

void GtkShell::evaluateIn(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::emit(const std::string& event, const Json& payload, const std::optional<std::string>& targetLabel) {
  const std::string script = "window.__ORLAVEX_INTERNALS__ && window.__ORLAVEX_INTERNALS__.__deliver(" +
                             Json(event).dump() + ", " + payload.dump() + ");";
  for (const auto& [label, window] : windows_) {
    if (!targetLabel || *targetLabel == label) evaluateIn(window->view, script);
  }
}

void GtkShell::sendToChannel(const std::string& windowLabel, std::uint64_t channelId, const Json& message) {
  auto send = [this, windowLabel, channelId, message] {
    if (WebKitWebView* view = webView(windowLabel)) {
      evaluateIn(view, "window.__ORLAVEX_INTERNALS__ && window.__ORLAVEX_INTERNALS__.__channel(" +
                           std::to_string(channelId) + ", " + message.dump() + ");");
    }
  };
  if (g_main_context_is_owner(g_main_context_default())) {
    send();
    return;
  }
  auto* pending = new std::function<void()>(std::move(send));
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(data);
        (*fn)();
        delete fn;
        return G_SOURCE_REMOVE;
      },
      pending);
}

Result<std::optional<std::string>> GtkShell::loadSecret(const std::string& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(refreshTokenSchema(), nullptr, &error, "account", account.c_str(),
                                              nullptr);
  if (error) return fail("The system keyring is not available: " + takeError(error));
  if (!secret) return std::optional<std::string>{};
  std::string value = secret;
  secret_password_free(secret);
  return std::optional<std::string>{value};
}

Status GtkShell::storeSecret(const std::string& account, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = config_.productName + " sign-in (" + account + ")";
  secret_password_store_sync(refreshTokenSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                             &error, "account", account.c_str(), nullptr);
  if (error) return fail("The system keyring is not available: " + takeError(error));
  return okStatus();
}

Status GtkShell::deleteSecret(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(refreshTokenSchema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) return fail("The system keyring is not available: " + takeError(error));
  return okStatus();
}

}  // namespace orlavex::shell
