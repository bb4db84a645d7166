// The host as end-to-end tests run it: the product, plus test-only switches
// read from the environment (the product binary reads none):
//   ORLAVEX_TEST_PROBE=<socket path>  drive the windows through the test probe
//   ORLAVEX_TEST_API_BASE_URL=<url>   the page talks to the companion server
//                                     there (a test's own port) instead of the
//                                     address built into the front end
//   ORLAVEX_TEST_REPORT_LOAD=1        print when the main page has loaded
//   ORLAVEX_TEST_MARKS=1              print "mark <window> <text> <ms>" for each
//                                     window.webkit.messageHandlers.orlavexMark
//                                     message, on the host's monotonic clock
//   ORLAVEX_TEST_SHIPPED_BIBLES=<db>  fill an empty verse store from <db>, as
//                                     the installed program does from the
//                                     file beside it
//   ORLAVEX_TEST_SINGLE_INSTANCE=1    hand the arguments to a running test
//                                     host instead of opening a second one
//   ORLAVEX_TEST_UPDATER_ENDPOINT=<url>, ORLAVEX_TEST_UPDATER_PUBKEY=<key>
//                                     the update manifest address and signing
//                                     key (a test's own loopback server and
//                                     throwaway key) instead of the built-in ones
//   ORLAVEX_TEST_VERSION=<version>    report this version, as an older build
//                                     would; removed from the environment, so
//                                     the program an update restarts into
//                                     reports its own
// Progress notes print "progress <fraction> <text>", the progress window's
// appearance "progress-window shown <ms> ms after the first note", and error dialogs print
// "dialog <title>: <detail>" on standard error; a dialog closes itself after
// a moment, since no one is there to close it.
#include <time.h>

#include <cstdlib>
#include <iostream>

#include "lib/app.h"
#include "lib/json.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/test_probe.h"

int main(int argc, char** argv) {
  orlavex::shell::GtkShell shell;
  orlavex::Launch launch;
  for (int i = 1; i < argc; ++i) launch.args.emplace_back(argv[i]);
  if (const char* shipped = std::getenv("ORLAVEX_TEST_SHIPPED_BIBLES"); shipped && *shipped) launch.shippedBibles = shipped;
  launch.singleInstance = std::getenv("ORLAVEX_TEST_SINGLE_INSTANCE") != nullptr;
  shell.progressHook = [](const std::string& text, double fraction) {
    std::cerr << "progress " << fraction << ' ' << text << std::endl;
  };
  shell.progressWindowHook = [](long long sinceFirstNoteMs) {
    std::cerr << "progress-window shown " << sinceFirstNoteMs << " ms after the first note" << std::endl;
  };
  shell.dialogHook = [](const std::string& title, const std::string& detail) {
    std::cerr << "dialog " << title << ": " << detail << std::endl;
  };
  shell.dialogAutoCloseMs = 300;
  if (const char* probe = std::getenv("ORLAVEX_TEST_PROBE")) orlavex::shell::startTestProbe(shell, probe);
  if (const char* apiBaseUrl = std::getenv("ORLAVEX_TEST_API_BASE_URL"); apiBaseUrl && *apiBaseUrl) {
    // Runs at document start, before the page's scripts read their settings.
    shell.addDocumentStartScript("window.__ORLAVEX_TEST_CONFIG__ = Object.freeze({ apiBaseUrl: " +
                                 orlavex::Json(apiBaseUrl).dump() + " });");
  }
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
  if (std::getenv("ORLAVEX_TEST_MARKS")) {
    shell.markHook = [](const std::string& label, const std::string& text) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::cout << std::fixed << "mark " << label << ' ' << text << ' ' << (now.tv_sec * 1000.0 + now.tv_nsec / 1e6)
                << std::endl;
    };
  }
  orlavex::AppConfig config = orlavex::embeddedConfig();
  if (const char* endpoint = std::getenv("ORLAVEX_TEST_UPDATER_ENDPOINT")) config.updater.endpoints = {endpoint};
  if (const char* pubkey = std::getenv("ORLAVEX_TEST_UPDATER_PUBKEY")) config.updater.pubkey = pubkey;
  if (const char* version = std::getenv("ORLAVEX_TEST_VERSION"); version && *version) {
    config.version = version;
    unsetenv("ORLAVEX_TEST_VERSION");
  }
  return orlavex::run(shell, config, launch);
}
