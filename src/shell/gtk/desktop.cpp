// The GTK shell's dealings with the desktop session: one running Orlavex per
// session (a later start, e.g. from an orlavex:// link in the browser, hands
// its arguments over the session bus and ends), the progress note of a long
// first-start job, and the error dialog of a start that cannot go on.
#include <gio/gio.h>

#include <iostream>

#include "lib/json.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/main_loop.h"

namespace orlavex::shell {

namespace {

void onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer userData) {
  std::vector<std::string> args;
  for (gint i = 0; i < count; ++i) {
    g_autofree gchar* uri = g_file_get_uri(files[i]);
    if (uri) args.emplace_back(uri);
  }
  static_cast<GtkShell*>(userData)->onHandedOver(args);
}

void onActivate(GApplication*, gpointer userData) { static_cast<GtkShell*>(userData)->onHandedOver({}); }

gboolean closeDialogSoon(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  return G_SOURCE_CONTINUE;  // removed by the caller once the dialog is gone
}

}  // namespace

bool GtkShell::handOverToRunningInstance(const std::string& appId, const std::vector<std::string>& args) {
  if (!g_application_id_is_valid(appId.c_str())) return false;
  instance_ = g_application_new(appId.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(instance_, "open", G_CALLBACK(onOpen), this);
  g_signal_connect(instance_, "activate", G_CALLBACK(onActivate), this);
  GError* error = nullptr;
  if (!g_application_register(instance_, nullptr, &error)) {
    // No session bus: this start simply runs on its own.
    std::cerr << "Warning: cannot look for a running Orlavex: " << takeError(error) << std::endl;
    g_clear_object(&instance_);
    return false;
  }
  if (!g_application_get_is_remote(instance_)) return false;

  if (args.empty()) {
    g_application_activate(instance_);
  } else {
    std::vector<GFile*> files;
    for (const auto& arg : args) files.push_back(g_file_new_for_commandline_arg(arg.c_str()));
    g_application_open(instance_, files.data(), static_cast<gint>(files.size()), "");
    for (GFile* file : files) g_object_unref(file);
  }
  // The call to the running instance is only queued; send it before ending.
  if (GDBusConnection* bus = g_application_get_dbus_connection(instance_)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}

void GtkShell::setHandOverHandler(std::function<void(const std::vector<std::string>&)> handler) {
  handOverHandler_ = std::move(handler);
}

void GtkShell::onHandedOver(const std::vector<std::string>& args) {
  if (handOverHandler_) handOverHandler_(args);
}

Status GtkShell::openRoute(const std::string& label, const std::string& route) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  if (!route.empty()) {
    const char* current = webkit_web_view_get_uri(window->view);
    if (webkit_web_view_is_loading(window->view) && current) {
      // A link handed over while the window is still starting would be set on
      // the page that is being replaced and lost; start the load again at the
      // route instead (nothing has been shown yet).
      std::string uri = current;
      uri = uri.substr(0, uri.find('#')) + "#" + route;
      webkit_web_view_load_uri(window->view, uri.c_str());
    } else {
      // The page's own router follows the hash, as it does for a link inside the app.
      const std::string script = "window.location.hash = " + Json("#" + route).dump() + ";";
      evaluateIn(window->view, script);
    }
  }
  gtk_window_present(GTK_WINDOW(window->window));
  return okStatus();
}

namespace {

// A first-start copy often ends within a few seconds of the first screen: a
// note that popped up at once would cover that screen only to vanish again.
// The note appears only for a copy still running after this long, and not
// when it is nearly done by then.
constexpr guint kProgressWindowDelayMs = 3000;
constexpr double kNearlyDone = 0.8;

}  // namespace

void GtkShell::showProgress(const std::string& text, double fraction) {
  runOnMainLoop([this, text, fraction] {
    if (progressHook) progressHook(text, fraction);
    progressText_ = text;
    progressFraction_ = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    if (progressWindow_) return updateProgressWindow();
    if (progressTimer_ || progressShown_) return;
    progressStartedUs_ = g_get_monotonic_time();
    progressTimer_ = g_timeout_add(
        kProgressWindowDelayMs,
        [](gpointer data) -> gboolean {
          auto* shell = static_cast<GtkShell*>(data);
          shell->progressTimer_ = 0;
          if (shell->progressFraction_ < kNearlyDone) shell->openProgressWindow();
          return G_SOURCE_REMOVE;
        },
        this);
  });
}

void GtkShell::openProgressWindow() {
  progressShown_ = true;
  if (progressWindowHook) progressWindowHook((g_get_monotonic_time() - progressStartedUs_) / 1000);
  progressWindow_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(progressWindow_), "Orlavex");
  gtk_window_set_resizable(GTK_WINDOW(progressWindow_), FALSE);
  gtk_window_set_deletable(GTK_WINDOW(progressWindow_), FALSE);
  if (Window* main = findWindow("main")) {
    gtk_window_set_transient_for(GTK_WINDOW(progressWindow_), GTK_WINDOW(main->window));
    gtk_window_set_position(GTK_WINDOW(progressWindow_), GTK_WIN_POS_CENTER_ON_PARENT);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 20);
  progressLabel_ = gtk_label_new("");
  progressBar_ = gtk_progress_bar_new();
  gtk_widget_set_size_request(progressBar_, 360, -1);
  gtk_box_pack_start(GTK_BOX(box), progressLabel_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), progressBar_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(progressWindow_), box);
  g_signal_connect(progressWindow_, "destroy", G_CALLBACK(gtk_widget_destroyed), &progressWindow_);
  updateProgressWindow();
  gtk_widget_show_all(progressWindow_);
}

void GtkShell::updateProgressWindow() {
  gtk_label_set_text(GTK_LABEL(progressLabel_), progressText_.c_str());
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar_), progressFraction_);
}

void GtkShell::hideProgress() {
  runOnMainLoop([this] {
    if (progressHook) progressHook("", 1.0);
    if (progressTimer_) g_source_remove(progressTimer_);
    progressTimer_ = 0;
    progressShown_ = false;
    if (progressWindow_) gtk_widget_destroy(progressWindow_);
    progressWindow_ = progressLabel_ = progressBar_ = nullptr;
  });
}

void GtkShell::showErrorDialog(const std::string& title, const std::string& detail) {
  if (dialogHook) dialogHook(title, detail);
  if (!gdk_display_get_default()) return;  // no display to show it on
  Window* main = findWindow("main");
  GtkWidget* dialog = gtk_message_dialog_new(main ? GTK_WINDOW(main->window) : nullptr, GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Orlavex");
  const guint autoClose = dialogAutoCloseMs > 0 ? g_timeout_add(dialogAutoCloseMs, closeDialogSoon, dialog) : 0;
  gtk_dialog_run(GTK_DIALOG(dialog));
  if (autoClose) g_source_remove(autoClose);
  gtk_widget_destroy(dialog);
}

}  // namespace orlavex::shell
