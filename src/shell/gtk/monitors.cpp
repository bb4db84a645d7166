// The GTK shell's displays and window placement: the monitor list in
// physical pixels, display changes as window events, and the verbs that put
// a window on a display (size, position, full screen, keep-above, show,
// focus, minimised state).
#include <algorithm>

#include "lib/display_placement.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/main_loop.h"

namespace orlavex::shell {

namespace {

DisplayArea areaOf(GdkMonitor* monitor) {
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  return {geometry.x, geometry.y, geometry.width, geometry.height, std::max(1, gdk_monitor_get_scale_factor(monitor))};
}

MonitorInfo describe(GdkMonitor* monitor) {
  const DisplayArea area = areaOf(monitor);
  const PixelRect physical = physicalRect(area);
  MonitorInfo info;
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  info.x = physical.x;
  info.y = physical.y;
  info.width = static_cast<unsigned>(physical.width);
  info.height = static_cast<unsigned>(physical.height);
  info.scaleFactor = area.scale;
  return info;
}

std::vector<DisplayArea> displayAreas() {
  std::vector<DisplayArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) areas.push_back(areaOf(monitor));
  return areas;
}

// The window's own factor, for a size asked for before any position: GTK
// takes it from the first display until the window is shown somewhere.
int scaleOf(GtkWidget* widget) { return std::max(1, gtk_widget_get_scale_factor(widget)); }

// Applies the physical size and position asked for, in GTK's units: the
// display the window is sent to decides the factor for both (a 1x projector
// beside a 2x laptop screen gets its full size, and its own place).
void applyPlacement(GtkShell::Window* window) {
  GtkWindow* gtkWindow = GTK_WINDOW(window->window);
  const PixelRect asked{window->physicalX, window->physicalY, window->physicalWidth, window->physicalHeight};
  const PixelRect logical = window->hasRequestedPosition ? toLogical(displayAreas(), asked, scaleOf(window->window))
                                                         : toLogical({}, asked, scaleOf(window->window));
  if (window->hasRequestedSize) {
    // A window the user may not resize still takes the size it is given.
    gtk_window_set_default_size(gtkWindow, logical.width, logical.height);
    gtk_window_resize(gtkWindow, logical.width, logical.height);
  }
  if (window->hasRequestedPosition) {
    window->requestedX = logical.x;
    window->requestedY = logical.y;
    gtk_window_move(gtkWindow, logical.x, logical.y);
  }
}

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
  window->hasRequestedSize = true;
  window->physicalWidth = static_cast<int>(std::min(width, 1u << 30));
  window->physicalHeight = static_cast<int>(std::min(height, 1u << 30));
  applyPlacement(window);
  return okStatus();
}

Status GtkShell::setWindowPosition(const std::string& label, int x, int y) {
  Window* window = findWindow(label);
  if (!window) return noWindow(label);
  window->hasRequestedPosition = true;
  window->physicalX = x;
  window->physicalY = y;
  applyPlacement(window);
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
