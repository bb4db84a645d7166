// See update_commands.h.
#include "commands/update/update_commands.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "commands/update/http_fetch.h"
#include "commands/update/install_layout.h"
#include "commands/update/manifest.h"
#include "commands/update/minisign.h"
#include "commands/update/updater_settings.h"

namespace orlavex::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
// Without a size in the manifest, a download may not grow past this.
constexpr std::uint64_t kMaxPackageBytes = 2ull * 1024 * 1024 * 1024;
// Lets the page show "Finished" before the window goes down.
constexpr auto kRestartDelay = std::chrono::milliseconds(150);

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

Json updateStatus(bool hasUpdate, const std::string& current, const std::optional<std::string>& available) {
  Json status = Json::object();
  status["hasUpdate"] = hasUpdate;
  status["currentVersion"] = current;
  status["availableVersion"] = available ? Json(*available) : Json(nullptr);
  return status;
}

Json installResult(const char* status, const std::string& current) {
  Json result = Json::object();
  result["status"] = status;
  result["currentVersion"] = current;
  result["version"] = nullptr;
  return result;
}

// The manifest's release when it is newer than the running version, nullopt
// when it is not. Fails on anything the user should hear about.
Result<std::optional<UpdateManifest>> findNewerRelease(const UpdateContext& context) {
  if (auto url = checkUpdateUrl(context.endpoint); !url) return fail(url.error());
  auto text = fetchText(context.endpoint, kMaxManifestBytes);
  if (!text) return fail(text.error());
  auto manifest = parseManifest(*text, context.platformKey);
  if (!manifest) return fail(manifest.error());
  auto current = parseReleaseVersion(context.currentVersion);
  if (!current) return fail("This program's version \"" + context.currentVersion + "\" is not a version number");
  if (compareVersions(manifest->parsedVersion, *current) <= 0) return std::optional<UpdateManifest>{};
  if (!manifest->package)
    return fail("The release " + manifest->version + " has no package for " + context.platformKey);
  if (auto url = checkUpdateUrl(manifest->package->url); !url) return fail(url.error());
  return std::optional<UpdateManifest>{std::move(*manifest)};
}

}  // namespace

UpdateContext updateContextOf(const AppState& state) {
  UpdateContext context;
  context.currentVersion = state.config.version;
  context.endpoint = state.config.updater.endpoints.empty() ? std::string() : state.config.updater.endpoints.front();
  context.pubkey = state.config.updater.pubkey;
  context.platformKey = currentPlatformKey();
  context.runningExecutable = runningExecutablePath;
  return context;
}

Result<Json> checkAppUpdate(const UpdateContext& context) {
  const std::string key = trim(context.pubkey);
  if (key.empty()) return updateStatus(false, context.currentVersion, std::nullopt);
  if (auto decoded = decodePublicKey(key); !decoded) return fail("The updater's public key is unusable: " + decoded.error());
  // A copy the system's package manager installed cannot update itself (the
  // install refuses it), so it is never offered an update it cannot take.
  if (context.runningExecutable) {
    auto running = context.runningExecutable();
    if (running && ownedByPackageManager(*running)) return updateStatus(false, context.currentVersion, std::nullopt);
  }
  auto release = findNewerRelease(context);
  if (!release) return fail(release.error());
  if (!*release) return updateStatus(false, context.currentVersion, std::nullopt);
  return updateStatus(true, context.currentVersion, (*release)->version);
}

Result<InstallOutcome> installAppUpdate(const UpdateContext& context, const std::function<void(const Json&)>& send) {
  const std::string key = trim(context.pubkey);
  if (key.empty()) return InstallOutcome{installResult("notConfigured", context.currentVersion), std::nullopt};
  auto publicKey = decodePublicKey(key);
  if (!publicKey) return fail("The updater's public key is unusable: " + publicKey.error());
  auto release = findNewerRelease(context);
  if (!release) return fail(release.error());
  if (!*release) return InstallOutcome{installResult("upToDate", context.currentVersion), std::nullopt};
  const UpdateManifest& manifest = **release;
  const PlatformPackage& package = *manifest.package;

  // Where it goes is settled before anything is downloaded.
  auto running = context.runningExecutable();
  if (!running) return fail(running.error());
  auto layout = findInstallLayout(*running);
  if (!layout) return fail(layout.error());
  auto staging = InstallStaging::begin(*layout);
  if (!staging) return fail(staging.error());

  const fs::path archive = staging->dir() / "package.tar.gz";
  bool started = false;
  std::uint64_t received = 0;
  auto downloaded = downloadToFile(package.url, archive, package.size.value_or(kMaxPackageBytes),
                                   [&](std::size_t chunk, std::optional<std::uint64_t> total) {
                                     if (!started) {
                                       started = true;
                                       send({{"event", "Started"},
                                             {"data", {{"contentLength", total ? Json(*total) : Json(nullptr)}}}});
                                     }
                                     received += chunk;
                                     send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
                                     return true;
                                   });
  if (!downloaded) return fail(downloaded.error());
  send({{"event", "Installing"}});

  // Nothing from the download is unpacked or run before every check passes.
  if (package.size && received != *package.size)
    return fail("The downloaded update has " + std::to_string(received) + " bytes instead of " +
                std::to_string(*package.size) + ": it is incomplete or altered");
  auto trustedComment = verifyFileSignature(archive, package.signature, *publicKey);
  if (!trustedComment) return fail(trustedComment.error());
  // The manifest is not signed; the signature's comment says which version this really is.
  if (auto version = checkSignedVersion(*trustedComment, manifest.version, context.currentVersion); !version)
    return fail(version.error());
  auto program = installVersion(*layout, *staging, manifest.version, archive);
  if (!program) return fail(program.error());
  send({{"event", "Finished"}});
  return InstallOutcome{Json(nullptr), *program};
}

std::string execInto(const fs::path& program) {
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  return "cannot start " + path + ": " + std::strerror(errno);
}

std::vector<CommandEntry> updateCommands() {
  return {
      asyncCommand("check_app_update",
                   [](AppState& state, ReplyFn reply) {
                     std::thread([context = updateContextOf(state), reply] { reply(checkAppUpdate(context)); })
                         .detach();
                   }),
      asyncCommand(
          "install_app_update",
          [](AppState& state, ReplyFn reply, Channel onEvent) {
            std::thread([&state, context = updateContextOf(state), reply, onEvent] {
              // A message the page can no longer receive is simply lost; the
              // install goes on.
              shell::Shell& shell = state.shell;
              auto send = [&shell, onEvent](const Json& message) {
                shell.sendToChannel(onEvent.windowLabel, onEvent.id, message);
              };
              auto outcome = installAppUpdate(context, send);
              if (!outcome) return reply(fail(outcome.error()));
              if (!outcome->restart) return reply(std::move(outcome->result));
              // The command never answers: the event loop ends and the new
              // version starts in its place (see run()).
              std::this_thread::sleep_for(kRestartDelay);
              // Runs only while the event loop does, so `state` is still there.
              shell.runOnMainThread([&state, program = *outcome->restart] {
                state.restartInto = program;
                state.shell.exit(0);
              });
            }).detach();
          },
          param<Channel>("onEvent")),
  };
}

}  // namespace orlavex::update
