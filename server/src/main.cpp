#include <iostream>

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
  try {
    Server server(settings);
    server.start();
    std::cout << "Orlavex server listening on " << server.baseUrl() << std::endl;
    server.runUntilSignalled();
  } catch (const std::exception& e) {
    std::cerr << "orlavex-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
