/*
 * Listens on a Unix socket and turns each line of JSON into an action on the shell's windows,
 * answered by one line of JSON. Sockets are served on detached threads, while the action itself is
 * queued to the main loop. The two sides meet in a Request: the loop fills its promise, at once or
 * later from a WebKit callback, and the connection thread blocks until then. Requests on one
 * connection are thus handled one at a time, in order.
 */
#include "shell/gtk/test_probe.h"

#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include "shell/gtk/main_loop.h"

namespace orlavex::shell {

namespace {

using Json = orlavex::Json;

// Lives on the stack of serveConnection, which is blocked until the answer is set; main-loop code
// must not touch it after set_value, as it may already be gone.
struct Request {
  GtkShell* shell;
  Json command;
  // Must be set exactly once: a second set_value throws, and a missing one leaves the connection
  // thread waiting.
  std::promise<Json> answer;
  // A script whose page goes away mid-run may never report back; the timer
  // cancels it so the test that sent it gets an answer instead of hanging.
  GCancellable* cancellable = nullptr;
  guint timer = 0;
  bool timedOut = false;
};

Json failure(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

void onScriptFinished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<Request*>(data);
  // A fired timer has already zeroed its id, so only a pending one is removed; left in place, it
  // would later run on a Request that no longer exists.
  if (request->timer) g_source_remove(request->timer);
  g_clear_object(&request->cancellable);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    // Cancelling arrives here as an ordinary error, so the flag tells a timeout apart: with
    // timeoutMs 500 the text ends "within 500 ms".
    const std::string text = request->timedOut ? "the script did not finish within " +
                                                     std::to_string(request->command.value("timeoutMs", 0)) + " ms"
                                               : (error ? error->message : "script failed");
    request->answer.set_value(failure(text));
    if (error) g_error_free(error);
    return;
  }
  Json out = {{"ok", true}, {"value", nullptr}};
  // A script that returns nothing keeps the null set above.
  if (!jsc_value_is_undefined(value)) {
    gchar* text = jsc_value_to_json(value, 0);
    if (text) out["value"] = Json::parse(text, nullptr, false);
    g_free(text);
  }
  g_object_unref(value);
  request->answer.set_value(out);
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<Request*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    request->answer.set_value(failure(error ? error->message : "snapshot failed"));
    if (error) g_error_free(error);
    return;
  }
  const std::string path = request->command.value("path", "");
  const auto status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  request->answer.set_value(status == CAIRO_STATUS_SUCCESS ? Json{{"ok", true}, {"value", path}}
                                                           : failure(cairo_status_to_string(status)));
}

// Runs on the main loop.
void handleOnMainLoop(Request* request) {
  const Json& command = request->command;
  const std::string op = command.value("op", "");
  const std::string label = command.value("window", "main");
  // Answered before the view lookup, since it concerns no single window; the other ops, unknown
  // ones included, first need an existing window.
  if (op == "windows") {
    Json windows = Json::array();
    for (const auto& name : request->shell->windowLabels()) {
      GtkWidget* widget = request->shell->nativeWindow(name);
      gint x = 0, y = 0, w = 0, h = 0;
      gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
      gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
      GdkWindow* gdk = gtk_widget_get_window(widget);
      const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
      // Where the window really is on the screen, as the window manager put it.
      Json screen = nullptr;
      if (gdk && gtk_widget_get_mapped(widget)) {
        gint sx = 0, sy = 0;
        gdk_window_get_origin(gdk, &sx, &sy);
        screen = {{"x", sx}, {"y", sy}, {"width", gdk_window_get_width(gdk)}, {"height", gdk_window_get_height(gdk)}};
      }
      windows.push_back({{"label", name}, {"title", gtk_window_get_title(GTK_WINDOW(widget))},
                         {"x", x}, {"y", y}, {"width", w}, {"height", h},
                         {"visible", gtk_widget_get_visible(widget) == TRUE},
                         {"fullscreen", (state & GDK_WINDOW_STATE_FULLSCREEN) != 0},
                         {"minimized", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
                         {"keepAbove", (state & GDK_WINDOW_STATE_ABOVE) != 0},
                         {"decorated", gtk_window_get_decorated(GTK_WINDOW(widget)) == TRUE},
                         {"resizable", gtk_window_get_resizable(GTK_WINDOW(widget)) == TRUE},
                         {"focused", gtk_window_is_active(GTK_WINDOW(widget)) == TRUE},
                         {"screen", screen},
                         {"uri", [&] { const char* u = webkit_web_view_get_uri(request->shell->webView(name)); return u ? u : ""; }()}});
    }
    request->answer.set_value(Json{{"ok", true}, {"value", windows}});
    return;
  }
  WebKitWebView* view = request->shell->webView(label);
  if (!view) {
    request->answer.set_value(failure("no window labelled " + label));
    return;
  }
  if (op == "eval") {
    const std::string body = command.value("script", "");
    const int timeoutMs = command.value("timeoutMs", 0);
    // Without a positive timeoutMs there is no timer and no cancellable, so the reply waits as
    // long as the script does.
    if (timeoutMs > 0) {
      request->cancellable = g_cancellable_new();
      request->timer = g_timeout_add(static_cast<guint>(timeoutMs), [](gpointer data) -> gboolean {
        auto* late = static_cast<Request*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so the id is cleared to keep
        // onScriptFinished from removing it again. The flag is set before cancelling so that the
        // callback finds it whenever it runs.
        late->timer = 0;
        late->timedOut = true;
        g_cancellable_cancel(late->cancellable);
        return G_SOURCE_REMOVE;
      }, request);
    }
    // The text is a function body, so it needs a return to give a value, and a returned promise is
    // awaited before onScriptFinished runs.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                   request->cancellable, onScriptFinished, request);
  } else if (op == "snapshot") {
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 onSnapshot, request);
  } else if (op == "close") {
    // As the user's close button does: the close request first, then the end.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    GtkWidget* widget = request->shell->nativeWindow(label);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    // Handled before this call returns: onDeleteEvent in windows.cpp reports the close request and
    // returns FALSE, so GTK destroys the window before the reply is set.
    gtk_main_do_event(event);
    gdk_event_free(event);
    request->answer.set_value(Json{{"ok", true}, {"value", nullptr}});
  } else if (op == "minimize") {
    // This only asks the window manager, so the reply may come before the window is actually
    // minimised.
    gtk_window_iconify(GTK_WINDOW(request->shell->nativeWindow(label)));
    request->answer.set_value(Json{{"ok", true}, {"value", nullptr}});
  } else if (op == "key") {
    // A real key press delivered to the window, as the keyboard would.
    GtkWidget* widget = request->shell->nativeWindow(label);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const guint keyval = gdk_keyval_from_name(command.value("key", "Escape").c_str());
    if (!gdk || keyval == GDK_KEY_VoidSymbol) {
      request->answer.set_value(failure("cannot send that key to " + label));
      return;
    }
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(gdk));
      event->key.send_event = TRUE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = keyval;
      GdkKeymapKey* keys = nullptr;
      gint count = 0;
      // The first keycode that yields this keyval is used; when the keymap has none,
      // hardware_keycode stays 0.
      if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(gdk)), keyval, &keys,
                                            &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
      }
      gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(gdk))));
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    request->answer.set_value(Json{{"ok", true}, {"value", nullptr}});
  } else {
    request->answer.set_value(failure("unknown op " + op));
  }
}

void serveConnection(GtkShell* shell, int fd) {
  std::string buffer;
  std::size_t searched = 0;  // no line break before here: long lines stay linear
  std::vector<char> chunk(1 << 20);
  while (true) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    // Zero means the client closed, a negative value an error; a last line without its line break
    // is dropped unanswered.
    if (n <= 0) break;
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t newline;
    // One read may bring several requests or part of one. If the buffer holds {}, a line break and
    // {"op", the first pass takes {} and leaves five characters; no break is found in them, so the
    // next search starts at 5.
    while ((newline = buffer.find('\n', searched)) != std::string::npos) {
      const std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      searched = 0;
      Json reply;
      Json command = Json::parse(line, nullptr, false);
      // Text that does not parse yields a discarded value instead of an exception; that is not an
      // object either, so it gets the same reply.
      if (!command.is_object()) {
        reply = failure("request is not a JSON object");
      } else {
        Request request{shell, command, {}};
        auto future = request.answer.get_future();
        queueOnMainLoop([&request] { handleOnMainLoop(&request); });
        reply = future.get();
      }
      const std::string out = reply.dump() + "\n";
      if (write(fd, out.data(), out.size()) < 0) break;
    }
    searched = buffer.size();
  }
  close(fd);
}

}  // namespace

void startTestProbe(GtkShell& shell, const std::string& socketPath) {
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  // A socket file left by an earlier run would make bind fail.
  unlink(socketPath.c_str());
  if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 4) != 0) {
    std::cerr << "test probe: cannot listen on " << socketPath << ": " << std::strerror(errno) << std::endl;
    return;
  }
  // The accept thread and the client threads are detached and keep using the shell, so it must
  // outlive them.
  std::thread([&shell, server] {
    while (true) {
      const int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      // With a thread per client, a connection waiting on a long script does not hold up the
      // others.
      std::thread(serveConnection, &shell, client).detach();
    }
  }).detach();
}

}  // namespace orlavex::shell
