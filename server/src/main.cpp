#include <filesystem>
#include <iostream>

#include "app.hpp"
#include "server.hpp"
#include "settings.hpp"

int main(int argc, char** argv) {
  using namespace orlavex::server;
  Settings settings;
  const auto parsed = parseSettings(argc, argv, settings);
  if (parsed.showHelp) {
    std::cout << helpText();
    return 0;
  }
  if (!parsed.ok) {
    std::cerr << "orlavex-server: " << parsed.error << "\nTry --help.\n";
    return 2;
  }
  if (!settings.webRoot.empty() && !std::filesystem::is_directory(settings.webRoot))
    std::cerr << "orlavex-server: warning: the front end folder " << settings.webRoot
              << " does not exist; only the API, the hub and passages will answer until it is built\n";
  try {
    // Before any thread starts, so that every thread leaves these signals to the wait below.
    const sigset_t stopSignals = Server::blockStopSignals();
    Server server(settings);
    // Nobody can administer a server that has no Admin; say how to name one (checked before any request runs).
    // With --admin-email the named account becomes Admin as soon as it registers: nothing to ask for then.
    if (!hasActiveAdmin(server.app().context().db)) {
      if (settings.adminEmail.empty())
        std::cerr << "orlavex-server: no account administers this server yet; start it with --admin-email EMAIL "
                     "to make that account (when it exists or registers) its administrator\n";
      else
        std::cerr << "orlavex-server: " << settings.adminEmail
                  << " will administer this server once that account registers (or is active again)\n";
    }
    server.start();
    // The one line on standard output: scripts wait for it and read the port from it.
    std::cout << "listening on " << server.baseUrl() << std::endl;
    server.runUntilSignalled(stopSignals);
  } catch (const std::exception& e) {
    std::cerr << "orlavex-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
