// The embedded front end on the app's own scheme: exact members of the
// embedded set only, with their types and the content-security policy.
#include <atomic>
#include <iostream>

#include "shell/assets.h"
#include "shell/gtk/gtk_window.h"

namespace orlavex::shell {

namespace {

// Once WebKit has read an asset, its bytes live on in the web process, and
// the pages of the executable that held them need not stay mapped here for
// the whole run: whenever no asset is being read, the whole set is let go.
std::atomic<int> assetsBeingRead{0};

void onAssetRead(gpointer) {
  if (--assetsBeingRead == 0) releaseEmbeddedAssetPages();
}

void serveAsset(WebKitURISchemeRequest* request, gpointer userData) {
  const auto* config = static_cast<const AppConfig*>(userData);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = findEmbeddedAsset(path ? path : "/");

  static const char kNotFound[] = "Not found";
  GInputStream* stream = nullptr;
  if (asset) {
    ++assetsBeingRead;
    GBytes* bytes = g_bytes_new_with_free_func(asset->data, asset->size, onAssetRead, nullptr);
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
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

}  // namespace

void registerAppScheme(WebKitWebContext* context, const AppConfig& config) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, serveAsset, const_cast<AppConfig*>(&config), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace orlavex::shell
