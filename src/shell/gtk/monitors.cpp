// The GTK shell's displays and window placement: the monitor list in
// physical pixels, display changes as window events, and the verbs that put
// a window on a display (size, position, full screen, keep-above, show,
// focus, minimised state).
#include <algorithm>

#include "shell/gtk/gtk_window.h"
#include "shell/gtk/main_loop.h"

namespace orlavex::shell {

namespace {

MonitorInfo describe(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  MonitorInfo info;
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  info.x = area.x * scale;
  info.y = area.y * scale;
  info.width = static_cast<unsigned>(std::max(0, area.width * scale));
  info.height = static_cast<unsigned>(std::max(0, area.height * scale));
  info.scaleFactor = scale;
  return info;
}

// The window's scale factor turns physical pixels into GTK's logical ones.
int scaleOf(GtkWidget* widget) { return std::max(1, gtk_widget_get_scale_factor(widget)); }

void onMonitorsChanged(GdkDisplay*, GdkMonitor*, gpointer userData) {
  auto* shell = static_cast<GtkShell*>(userData);
  // After the signal: the policy may close windows.
  queueOnMainLoop([shell] { shell->reportWindowEvent("", WindowEventKind::MonitorsChanged); });
}

}  // namespace

void GtkShell::watchMonitors() {
  if (watchingMonitors_) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  g_signal_connect(display, "monitor-added", G_CALLBACK(onMonitorsChanged), this);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(onMonitorsChanged), this);
  watchingMonitors_ = true;
}

Result<std::vector<MonitorInfo>> GtkShell::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display is open");
  std::vector<MonitorInfo> list;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) list.push_back(describe(monitor));
  return list;
}

std::optional<MonitorInfo> GtkShell::primaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!primary) return std::nullopt;
  return describe(primary);
}

Status GtkShell::setWindowSize(const std::string& label, unsigned width, unsigned height) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  const int scale = scaleOf(window->window);
  const int w = std::max(1, static_cast<int>(width) / scale), h = std::max(1, static_cast<int>(height) / scale);
  // A window the user may not resize still takes the size it is given.
  gtk_window_set_default_size(GTK_WINDOW(window->window), w, h);
  gtk_window_resize(GTK_WINDOW(window->window), w, h);
  return okStatus();
}

Status GtkShell::setWindowPosition(const std::string& label, int x, int y) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  const int scale = scaleOf(window->window);
  window->hasRequestedPosition = true;
  window->requestedX = x / scale;
  window->requestedY = y / scale;
  gtk_window_move(GTK_WINDOW(window->window), window->requestedX, window->requestedY);
  return okStatus();
}

Status GtkShell::setFullscreen(const std::string& label, bool fullscreen) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  GtkWindow* gtkWindow = GTK_WINDOW(window->window);
  if (!fullscreen) {
    gtk_window_unfullscreen(gtkWindow);
    return okStatus();
  }
  // Full screen on the display the window was sent to (or stands on); a
  // window that is not shown yet becomes full screen there when it appears.
  GdkDisplay* display = gdk_display_get_default();
  int x = window->requestedX, y = window->requestedY;
  if (!window->hasRequestedPosition) gtk_window_get_position(gtkWindow, &x, &y);
  GdkMonitor* target = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
  int index = -1;
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
    if (gdk_display_get_monitor(display, i) == target) index = i;
  if (index >= 0) gtk_window_fullscreen_on_monitor(gtkWindow, gtk_widget_get_screen(window->window), index);
  else gtk_window_fullscreen(gtkWindow);
  return okStatus();
}

Status GtkShell::setAlwaysOnTop(const std::string& label, bool above) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  gtk_window_set_keep_above(GTK_WINDOW(window->window), above);
  return okStatus();
}

Status GtkShell::showWindow(const std::string& label) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  gtk_widget_show_all(window->window);
  return okStatus();
}

Status GtkShell::focusWindow(const std::string& label) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  gtk_window_present(GTK_WINDOW(window->window));
  gtk_widget_grab_focus(GTK_WIDGET(window->view));
  return okStatus();
}

Result<bool> GtkShell::isMinimized(const std::string& label) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  GdkWindow* gdk = gtk_widget_get_window(window->window);
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

}  // namespace orlavex::shell
