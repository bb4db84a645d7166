#pragma once
// Test builds only: a line-based JSON socket through which end-to-end tests
// drive the real windows (run page script, list windows with their
// placement, take snapshots, close, minimise, press keys).
#include <string>

#include "shell/gtk/gtk_shell.h"

namespace orlavex::shell {

void startTestProbe(GtkShell& shell, const std::string& socketPath);

}  // namespace orlavex::shell
