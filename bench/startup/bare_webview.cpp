// The baseline of the start-up benchmark: the smallest GTK + WebKitGTK program
// that shows the same built front end from a custom scheme, and reports when
// the page has loaded (CLOCK_MONOTONIC milliseconds on standard output).
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// Opens a GTK window whose web view loads its page through the bench scheme, with serve answering
// each request from the directory held in g_root. main sets g_root and registers the scheme before
// loading starts, since serve depends on both. Once the main loop runs, onLoad prints the time of
// the first finished load, and the window stays open until it is destroyed.
static std::string g_root;

static const char* mimeOf(const std::string& path) {
  // The size test comes first because the subtraction would wrap around for a path shorter than
  // the extension.
  auto ends = [&](const char* ext) { return path.size() >= strlen(ext) && path.compare(path.size() - strlen(ext), strlen(ext), ext) == 0; };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/" || path.empty()) path = "/index.html";
  std::ifstream in(g_root + path, std::ios::binary);
  // The bytes live on the heap because the stream reads them without copying, after this function
  // has returned.
  std::string* bytes = new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), bytes->size(), nullptr);
  // Ties the string's lifetime to the stream: it is deleted when the last reference to the stream
  // goes.
  g_object_set_data_full(G_OBJECT(stream), "bytes", bytes, [](gpointer p) { delete static_cast<std::string*>(p); });
  webkit_uri_scheme_request_finish(request, stream, bytes->size(), mimeOf(path));
  // Drops only this function's reference; the request keeps its own while it reads.
  g_object_unref(stream);
}

static void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // Later loads in the same process print nothing.
  static bool reported = false;
  if (event != WEBKIT_LOAD_FINISHED || reported) return;
  reported = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, 12 s and 345678901 ns print as 12345.679.
  printf("loaded %.3f\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
  // The program keeps running after this, so a piped line would otherwise sit in the buffer.
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bare_webview <dist-dir>\n");
    return 2;
  }
  g_root = argv[1];
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "bench");
  // The context can only be set at construction, hence g_object_new with the property.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // Connected before the load begins, so its finish cannot be missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
