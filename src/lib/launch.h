#pragma once
// What a start of the installed program brings with it besides the embedded
// configuration: the arguments the desktop hands over (an orlavex:// link
// from the browser), whether to hand them to an already running window, and
// the Bibles shipped beside the executable. The product's main builds this
// from its command line and its own location; test builds set it themselves.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlavex {

struct Launch {
  std::vector<std::string> args;
  // Hand `args` to a running Orlavex and end instead of opening a second one.
  bool singleInstance = false;
  // A database of verses copied into an empty verse store; empty path: none.
  std::filesystem::path shippedBibles;
};

// The file name of the shipped Bibles next to the executable.
inline constexpr const char* kShippedBiblesFileName = "orlavex-bibles.db";

// The launch of the installed program: its arguments (argv[1..]), single
// instance, and the shipped Bibles next to the real executable (the symlinks
// of bin/ and lib/orlavex/current resolved), when that file exists.
Launch installedLaunch(int argc, char** argv);

// The front-end route ("/plans/<id>") a reading-plan invite link opens, or
// nullopt for anything else. An invite link is the app's own address with the
// plan in its fragment: "orlavex://localhost/#/plans/<id>" (a trailing slash
// or a query after the id is allowed; the id is percent-decoded, trimmed,
// and percent-encoded again for the route).
std::optional<std::string> inviteRoute(std::string_view link);

// The first invite route among `args`, if any.
std::optional<std::string> firstInviteRoute(const std::vector<std::string>& args);

}  // namespace orlavex
