// The host as end-to-end tests run it: the product, plus the test probe when
// ORLAVEX_TEST_PROBE names a socket path. Built only for tests.
#include <time.h>

#include <cstdlib>
#include <iostream>

#include "lib/app.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/test_probe.h"

int main() {
  orlavex::shell::GtkShell shell;
  if (const char* probe = std::getenv("ORLAVEX_TEST_PROBE")) orlavex::shell::startTestProbe(shell, probe);
  // The start-up benchmark reads the moment the main page has loaded.
  if (std::getenv("ORLAVEX_TEST_REPORT_LOAD")) {
    shell.pageLoadedHook = [reported = false](const std::string& label) mutable {
      if (label != "main" || reported) return;
      reported = true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::cout << std::fixed << "loaded " << (now.tv_sec * 1000.0 + now.tv_nsec / 1e6) << std::endl;
    };
  }
  return orlavex::run(shell);
}
