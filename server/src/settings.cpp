#include "settings.hpp"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "account_rules.hpp"
#include "hub_backplane.hpp"
#include "util.hpp"

namespace orlavex::server {

std::string helpText() {
  return R"(Usage: orlavex-server --listen HOST:PORT --data DIR [--bible-db FILE] [--web DIR] [options]

The Orlavex companion server: REST API under /api/, realtime hub at
/hubs/collaboration, Bible passages at /bible/{passage}, and the built
front end at /. Once it accepts connections it prints one line,
"listening on http://HOST:PORT", on standard output.

Options:
  --listen HOST:PORT          address to listen on (default 127.0.0.1:5080;
                              port 0 picks a free port, and the line printed
                              at start names the one chosen)
  --data DIR                  the server's database (DIR/orlavex-server.db)
                              and token signing secret; created when missing
                              (required)
  --database URL              postgresql://USER[:PASSWORD]@HOST:PORT/DB keeps
                              accounts, notes, plans and posts on that
                              PostgreSQL server, which several server
                              processes can share (the schema is made or
                              brought up to date at start); "sqlite" or no
                              option keeps them in DIR/orlavex-server.db.
                              The Bible texts stay in SQLite either way. Logs
                              never show the password; prefer ~/.pgpass or
                              PGPASSWORD to putting it in the URL.
  --bible-db FILE             SQLite database whose verses table the Bible
                              importer fills (the desktop app's schema):
                                orlavex-import --db FILE --module KJV --translation KJV
                              It is only read, may be filled while the server
                              runs, and is created with an empty verses table
                              when missing. Without this option the verses
                              table of DIR/orlavex-server.db is used.
  --web DIR                   built front end (web/dist) served at /; without
                              it only the API, the hub and passages answer
  --downloads DIR             published desktop releases (the release tool's
                              output: package, signature, latest.json) served
                              at /downloads/, where the download page looks
  --song-packs DIR            a song-pack repository (a folder holding txt/
                              with the song files) served for churches
                              without internet: its file listing under
                              /song-packs/api/repos/OWNER/NAME/git/trees/HEAD
                              and its files under
                              /song-packs/raw/OWNER/NAME/main/...
  --song-pack-repo OWNER/NAME the repository name it answers to (default
                              orlavex/song-packs, the front end's default)
  --allowed-origin ORIGIN     a browser origin allowed to call the server with
                              credentials (CORS), e.g. https://church.example;
                              repeat it for several. The server's own pages
                              need none. The desktop app calls from
                              orlavex://localhost, so a server for the app
                              needs --allowed-origin orlavex://localhost.
                              Default: none.
  --allowed-origins LIST      the same as a comma-separated list, replacing
                              any given before
  --access-token-minutes N    lifetime of access tokens, 1 to 1440 (default 15)
  --refresh-token-days N      lifetime of refresh tokens, 1 to 3650 (default 30)
  --max-body-bytes N          largest request body accepted (default 4194304)
  --threads N                 network threads (default 2)
  --admin-email EMAIL         the account with this e-mail address administers
                              the server: it becomes Admin when it registers,
                              or at start when it already exists. Without it
                              every new account is a Member; name one to set
                              up a new server, or to regain administration
  --sign-in-attempts N        failed sign-ins allowed per account within 15
                              minutes before further attempts are refused
                              with 429 (default 10; per client address five
                              times as many). An address the account signed
                              in from within 30 days is held only by its own
                              failures, so guessing elsewhere never locks the
                              owner out
  --registrations-per-hour N  new accounts (registration attempts) allowed
                              per client address within an hour, 1 to 10000
                              (default 20); more are refused with 429
  --registration MODE         who may make an account: open (anyone),
                              invitation (only with the invitation code the
                              administrator shares from the Admin screen) or
                              closed (nobody; the administrator hands out
                              accounts). Given, it replaces at start the
                              choice made in the Admin screen; without it
                              that choice holds (open on a new server)
  --storage-per-account-mb N  megabytes one account may keep on the server
                              (notes, community posts with their decks,
                              reading plans), 0 for no limit (default 200);
                              a write past it is refused with 413
  --max-connections N         simultaneous connections (HTTP and hub), 16 to
                              100000 (default 1024); more are refused at once
  --max-connections-per-address N
                              of those, how many one client address may hold
                              (behind a --trusted-proxy, the forwarded
                              client's), 1 to 100000 (default 256); more
                              from it are refused with 429. Members sharing
                              one public address (a church's Wi-Fi, reaching
                              a server elsewhere) use about 7 each
  --hub-backplane URL         redis://HOST:PORT shared by several server
                              processes (behind one load balancer, on one
                              database) so that a plan's members on different
                              processes reach each other and a sign-out closes
                              hub connections on every process. The same
                              Redis counts failed sign-ins for all of them.
                              Every process needs the same --data secret
                              file (DIR/jwt-secret) and database. Default: none
  --trusted-proxy ADDRESS     the IP address of a reverse proxy in front of
                              this server (repeat for several): for requests
                              from it, the client's address is the last one
                              in X-Forwarded-For that is not such a proxy.
                              Sign-ins are throttled per client address, so
                              without it every client behind the proxy counts
                              as one. Default: none (the header is ignored)
  --config FILE               read settings from FILE: one "name = value" per
                              line, names as the options above without the
                              leading dashes (e.g. "data = /srv/orlavex");
                              '#' starts a comment; later options win
  --help                      show this text

Access tokens carry the user's session version and their session: signing
out ends that session at once; signing out everywhere, a password change or
reset, revoking sessions and deactivation end every session of the user.
Password checks run on a small pool; when too many wait, sign-ins are
refused with 503 and Retry-After instead of queueing.
On first start a random token signing secret is written to DIR/jwt-secret,
readable by the owner only; no secret or password is ever logged.
)";
}

namespace {

bool parseInt(const std::string& text, long min, long max, long& out) {
  try {
    std::size_t used = 0;
    const long v = std::stol(text, &used);
    if (used != text.size() || v < min || v > max) return false;
    out = v;
    return true;
  } catch (...) {
    return false;
  }
}

// Applies one named setting; returns an error text or "" on success.
std::string applySetting(const std::string& name, const std::string& value, Settings& s) {
  long n = 0;
  if (name == "listen") {
    const auto colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || !parseInt(value.substr(colon + 1), 0, 65535, n))
      return "--listen expects HOST:PORT, e.g. 127.0.0.1:5080";
    s.listenHost = value.substr(0, colon);
    if (s.listenHost.size() > 2 && s.listenHost.front() == '[' && s.listenHost.back() == ']')
      s.listenHost = s.listenHost.substr(1, s.listenHost.size() - 2);
    s.listenPort = static_cast<std::uint16_t>(n);
  } else if (name == "data") {
    if (value.empty()) return "--data needs a directory";
    s.dataDir = value;
  } else if (name == "hub-backplane") {
    RedisAddress address;
    if (!parseRedisUrl(value, address)) return "--hub-backplane expects redis://HOST:PORT";
    s.hubBackplane = value;
  } else if (name == "trusted-proxy") {
    // Kept in the form the socket layer prints addresses in, to compare with peers.
    const std::string text = trim(value);
    unsigned char raw[sizeof(in6_addr)];
    char shown[INET6_ADDRSTRLEN];
    const int family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (inet_pton(family, text.c_str(), raw) != 1 || !inet_ntop(family, raw, shown, sizeof shown))
      return "--trusted-proxy expects an IP address, e.g. 127.0.0.1";
    s.trustedProxies.push_back(shown);
  } else if (name == "database") {
    if (value == "sqlite") {
      s.database.clear();
    } else if (value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0) {
      s.database = value;
    } else {
      return "--database expects postgresql://USER@HOST:PORT/DB or sqlite";
    }
  } else if (name == "bible-db") {
    if (value.empty()) return "--bible-db needs a database file";
    s.bibleDb = value;
  } else if (name == "web") {
    if (value.empty()) return "--web needs a directory";
    s.webRoot = value;
  } else if (name == "downloads") {
    if (value.empty()) return "--downloads needs a directory";
    s.downloadsDir = value;
  } else if (name == "song-packs") {
    if (value.empty()) return "--song-packs needs a directory";
    s.songPacksDir = value;
  } else if (name == "song-pack-repo") {
    const auto slash = value.find('/');
    const bool plain = value.find_first_of(" \\?#%") == std::string::npos && value.find("..") == std::string::npos;
    if (slash == std::string::npos || slash == 0 || slash + 1 == value.size() || value.find('/', slash + 1) != std::string::npos || !plain)
      return "--song-pack-repo expects OWNER/NAME, e.g. orlavex/song-packs";
    s.songPackRepo = value;
  } else if (name == "allowed-origins") {
    s.allowedOrigins.clear();
    std::stringstream in(value);
    std::string item;
    while (std::getline(in, item, ',')) {
      item = trim(item);
      while (!item.empty() && item.back() == '/') item.pop_back();
      if (!item.empty()) s.allowedOrigins.push_back(item);
    }
  } else if (name == "allowed-origin") {
    std::string origin = trim(value);
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    if (origin.empty() || origin.find("://") == std::string::npos || origin.find(',') != std::string::npos)
      return "--allowed-origin expects one origin, e.g. https://church.example";
    s.allowedOrigins.push_back(origin);
  } else if (name == "max-connections") {
    if (!parseInt(value, 16, 100000, n)) return "--max-connections expects 16 to 100000";
    s.maxConnections = static_cast<std::size_t>(n);
  } else if (name == "max-connections-per-address") {
    if (!parseInt(value, 1, 100000, n)) return "--max-connections-per-address expects 1 to 100000";
    s.maxConnectionsPerAddress = static_cast<std::size_t>(n);
  } else if (name == "access-token-minutes") {
    if (!parseInt(value, 1, 24 * 60, n)) return "--access-token-minutes expects 1 to 1440";
    s.accessTokenMinutes = static_cast<int>(n);
  } else if (name == "refresh-token-days") {
    if (!parseInt(value, 1, 3650, n)) return "--refresh-token-days expects 1 to 3650";
    s.refreshTokenDays = static_cast<int>(n);
  } else if (name == "max-body-bytes") {
    if (!parseInt(value, 1024, 1L << 30, n)) return "--max-body-bytes expects 1024 to 1073741824";
    s.maxBodyBytes = static_cast<std::size_t>(n);
  } else if (name == "admin-email") {
    const auto email = normaliseEmail(value);
    if (!email || !looksLikeEmail(*email)) return "--admin-email expects an e-mail address";
    s.adminEmail = *email;
  } else if (name == "sign-in-attempts") {
    if (!parseInt(value, 1, 10000, n)) return "--sign-in-attempts expects 1 to 10000";
    s.signInFailuresPerAccount = static_cast<int>(n);
    s.signInFailuresPerAddress = static_cast<int>(n) * 5;
  } else if (name == "registrations-per-hour") {
    if (!parseInt(value, 1, 10000, n)) return "--registrations-per-hour expects 1 to 10000";
    s.registrationsPerAddress = static_cast<int>(n);
  } else if (name == "registration") {
    if (value != "open" && value != "invitation" && value != "closed")
      return "--registration expects open, invitation or closed";
    s.registration = value;
  } else if (name == "storage-per-account-mb") {
    if (!parseInt(value, 0, 1024L * 1024, n)) return "--storage-per-account-mb expects 0 to 1048576";
    s.storagePerAccountBytes = static_cast<std::int64_t>(n) * 1024 * 1024;
  } else if (name == "threads") {
    if (!parseInt(value, 1, 64, n)) return "--threads expects 1 to 64";
    s.threads = static_cast<int>(n);
  } else {
    return "unknown option --" + name;
  }
  return "";
}

std::string readConfigFile(const std::string& path, Settings& s) {
  std::ifstream in(path);
  if (!in) return "cannot read settings file " + path;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) return path + ":" + std::to_string(lineNo) + ": expected name = value";
    const std::string error = applySetting(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), s);
    if (!error.empty()) return path + ":" + std::to_string(lineNo) + ": " + error;
  }
  return "";
}

}  // namespace

SettingsParse parseSettings(int argc, const char* const* argv, Settings& settings) {
  SettingsParse result;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      result.showHelp = true;
      return result;
    }
    if (arg.rfind("--", 0) != 0) {
      result.ok = false;
      result.error = "unexpected argument " + arg;
      return result;
    }
    std::string name = arg.substr(2), value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      result.ok = false;
      result.error = "--" + name + " needs a value";
      return result;
    }
    const std::string error = name == "config" ? readConfigFile(value, settings) : applySetting(name, value, settings);
    if (!error.empty()) {
      result.ok = false;
      result.error = error;
      return result;
    }
  }
  if (settings.dataDir.empty()) {
    result.ok = false;
    result.error = "--data DIR is required: the directory for the server's database and signing secret";
  }
  return result;
}

}  // namespace orlavex::server
