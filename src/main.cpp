#include "lib/app.h"
#include "shell/gtk/gtk_shell.h"

int main() {
  orlavex::shell::GtkShell shell;
  return orlavex::run(shell);
}
