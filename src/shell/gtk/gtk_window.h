#pragma once
// Inside the GTK shell only: the record behind one window, shared by the
// files that create windows, serve them and route their messages.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gtk_shell.h"

namespace orlavex::shell {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// The text of a GError, which is freed.
std::string takeError(GError* error);

// Serves the embedded front end on the app's scheme in `context`, with the
// configured content-security policy on every response.
void registerAppScheme(WebKitWebContext* context, const AppConfig& config);

}  // namespace orlavex::shell
