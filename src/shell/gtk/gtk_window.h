#pragma once
// Inside the GTK shell only: the record behind one window, shared by the
// files that create windows, serve them and route their messages.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.h"

namespace orlavex::shell {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Where open_presenter_window asked the window to go and how big, in
  // physical pixels, and the place in GTK's units, before the window manager
  // has placed it: full screen goes to the display at that point.
  bool hasRequestedPosition = false;
  bool hasRequestedSize = false;
  int physicalX = 0;
  int physicalY = 0;
  int physicalWidth = 0;
  int physicalHeight = 0;
  int requestedX = 0;
  int requestedY = 0;
  // Last reported size and minimised state, so a move alone is no resize.
  int lastWidth = 0;
  int lastHeight = 0;
  bool lastMinimized = false;
  // Start-up work waiting for this window's page to load and draw its first
  // frame (whenPageLoaded).
  bool pageLoaded = false;
  bool firstFrameDrawn = false;
  std::vector<std::function<void()>> afterPageLoad;
};

// The error for a label with no window.
inline Error noWindow(const std::string& label) { return fail("no window labelled " + label); }

// The text of a GError, which is freed.
std::string takeError(GError* error);

// Serves the embedded front end on the app's scheme in `context`, with the
// configured content-security policy on every response.
void registerAppScheme(WebKitWebContext* context, const AppConfig& config);

// Picks the webview's rendering path for this machine; call before WebKit starts.
void chooseWebViewRendering();

}  // namespace orlavex::shell
