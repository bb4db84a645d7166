// The host as end-to-end tests run it: the product, plus the test probe when
// ORLAVEX_TEST_PROBE names a socket path. Built only for tests.
#include <cstdlib>

#include "lib/app.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/test_probe.h"

int main() {
  orlavex::shell::GtkShell shell;
  if (const char* probe = std::getenv("ORLAVEX_TEST_PROBE")) orlavex::shell::startTestProbe(shell, probe);
  return orlavex::run(shell);
}
