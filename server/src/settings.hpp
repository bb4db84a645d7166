// Server settings from command-line flags and an optional settings file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlavex::server {

struct Settings {
  std::string listenHost = "127.0.0.1";
  std::uint16_t listenPort = 5080;  // 0 picks a free port (the bound one is printed)
  std::string dataDir;              // holds the database and the token signing secret (required)
  std::string bibleDb;              // database whose verses table holds the Bible texts; empty: the server's own
  // postgresql://USER@HOST:PORT/DB holding the records; empty: the SQLite file in dataDir.
  std::string database;
  std::string webRoot;              // built front end served at "/"; empty: none
  std::string downloadsDir;         // published desktop releases served at "/downloads/"; empty: none
  // A song-pack repository served under /song-packs/ as the code-hosting service would; empty: none.
  std::string songPacksDir;
  std::string songPackRepo = "orlavex/song-packs";  // the owner/name it answers to
  // Browser origins (besides the server's own pages) allowed to call with credentials; none by default.
  std::vector<std::string> allowedOrigins;
  int accessTokenMinutes = 15;
  int refreshTokenDays = 30;
  std::size_t maxBodyBytes = 4 * 1024 * 1024;
  int threads = 2;
  // Sign-in: the account that administers the server (normalised e-mail; empty: none named).
  std::string adminEmail;
  // A rotated refresh token presented again within this many seconds gets the
  // same replacement (two tabs restoring at once); later, it ends its session.
  int refreshReuseGraceSeconds = 10;
  // Failed sign-ins allowed per account and per client address within the window.
  int signInFailuresPerAccount = 10;
  int signInFailuresPerAddress = 50;
  int signInWindowMinutes = 15;
  // Registrations (every attempt that gets as far as hashing the password)
  // allowed per client address within the window.
  int registrationsPerAddress = 20;
  int registrationWindowMinutes = 60;
  // Who may make an account: "open", "invitation" (with the administrator's
  // invitation code) or "closed". Empty: as last chosen in the administration
  // (open on a new server); given, it replaces that choice at start.
  std::string registration;
  // Bytes one account may keep on the server (notes, posts with their decks,
  // plans, reports); 0 for no limit.
  std::int64_t storagePerAccountBytes = 200LL * 1024 * 1024;
  // Password checks queued or running at once; past it sign-ins are refused as busy.
  int maxPendingPasswordChecks = 16;
  std::size_t maxConnections = 1024;
  // Of those, how many one client address may hold (behind trusted proxies,
  // the forwarded client's address); more from it are refused at once.
  std::size_t maxConnectionsPerAddress = 256;
  // redis://HOST:PORT shared by several server processes for their hubs; empty: this process alone.
  std::string hubBackplane;  // simultaneous HTTP and hub connections; more are refused at once
  // Reverse proxies (exact IP addresses) whose X-Forwarded-For names the real
  // client, for sign-in throttling per address; none by default.
  std::vector<std::string> trustedProxies;
};

struct SettingsParse {
  bool ok = true;
  bool showHelp = false;
  std::string error;
};

// Applies flags in order; `--config FILE` reads "key = value" lines with the
// flags' names (without dashes) at the point where it appears.
SettingsParse parseSettings(int argc, const char* const* argv, Settings& settings);

std::string helpText();

}  // namespace orlavex::server
