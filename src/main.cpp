/*
 * Runs the app in a GTK shell with its embedded configuration.
 */
#include "lib/app.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  orlavex::shell::GtkShell shell;
  return orlavex::run(shell, orlavex::embeddedConfig(), orlavex::installedLaunch(argc, argv));
}
