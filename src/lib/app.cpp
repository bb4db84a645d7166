#include "lib/app.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "commands/update/update_commands.h"
#include "lib/commands.h"
#include "lib/database_setup.h"
#include "database/shipped_bibles.h"
#include "lib/window_policy.h"

namespace orlavex {

namespace {

// The cheap part of the setup step: the updater service and the data
// directory. Answers the directory.
Result<std::filesystem::path> prepareDataDir(AppState& state) {
  auto updater = update::registerUpdater(state.config.updater);
  if (updater) {
    state.updater = *updater;
  } else {
    std::cerr << "Warning: updater plugin not available (no pubkey configured): " << updater.error() << std::endl;
  }

  auto dataDir = state.shell.appDataDir(state.config.identifier);
  if (!dataDir) return fail("Failed to get app data directory: " + dataDir.error());

  std::error_code ec;
  std::filesystem::create_directories(*dataDir, ec);
  if (ec) return fail("Failed to create app data directory: " + ec.message());
  return *dataDir;
}

}  // namespace

Status setupStep(AppState& state) {
  auto dataDir = prepareDataDir(state);
  if (!dataDir) return fail(dataDir.error());

  auto connection = database::openInDataDir(*dataDir);
  if (!connection) return fail(connection.error());

  if (!state.db) state.db = std::make_unique<database::DbState>(std::move(*connection));
  return okStatus();
}

std::string setupFailureDetail(const std::optional<std::filesystem::path>& dataDir, const std::string& error) {
  if (!dataDir) return "Orlavex found no folder for its data.\n\n" + error;
  const auto file = *dataDir / database::kFileName;
  return "Orlavex could not open or set up its local database:\n" + file.string() + "\n\n" + error +
         "\n\nCheck that the folder exists, can be written, and that the disk is not full; then start Orlavex again.";
}

namespace {

// Opens the route of the first invite link among `args`, or only brings the
// window forward.
void openHandedOverArgs(shell::Shell& shell, const std::vector<std::string>& args) {
  const std::string route = firstInviteRoute(args).value_or("");
  if (auto opened = shell.openRoute("main", route); !opened) {
    std::cerr << "Could not open " << (route.empty() ? "the main window" : route) << ": " << opened.error() << std::endl;
  }
}

// The fill is seconds of CPU (every verse also goes into the full-text
// index) that nobody waits for: on a machine with few cores it must not take
// the CPU from the web process drawing the screen. Nice 10 rather than the
// idle class, because the fill holds the database's write lock for one book
// at a time: a note saved meanwhile waits for that book, and an idle-class
// thread on a busy machine could hold it for longer than the save waits.
void lowerThisThreadsPriority() {
#if defined(__linux__)
  // On Linux the nice value is per thread. Only ever lowered: a program
  // started at a lower priority than this keeps it.
  constexpr int kFillNice = 10;
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno == 0 && current >= kFillNice) return;
  if (setpriority(PRIO_PROCESS, thread, kFillNice) != 0)
    std::cerr << "Could not lower the priority of the Bible copy: " << std::strerror(errno) << std::endl;
#endif
}

// The fill's connection and its page cache are gone once it ends; hand the
// freed pages back to the system rather than keep them for the whole run.
void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Copies the shipped Bibles into the verse store on a worker thread, with the
// progress shown over the main window. The fill uses its own connection, so
// commands keep being answered from whatever is stored already.
std::jthread startShippedBibleFill(shell::Shell& shell, std::filesystem::path localDb, std::filesystem::path shipped) {
  return std::jthread([&shell, localDb = std::move(localDb), shipped = std::move(shipped)](std::stop_token stop) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "bible-copy");  // its CPU shows apart in top and the start-up benchmark
#endif
    lowerThisThreadsPriority();
    bool shown = false;
    auto report = database::fillFromShippedBibles(localDb, shipped, [&](const database::FillStep& step) {
      if (stop.stop_requested()) return false;
      if (step.total == 0) return true;
      shown = true;
      shell.showProgress("Preparing the Bible for offline reading (" + step.translation + ")…",
                         static_cast<double>(step.done) / static_cast<double>(step.total));
      return true;
    });
    if (shown) shell.hideProgress();
    // The app still reads the Bible from the web service; only say why.
    if (!report) std::cerr << "Could not fill the verse store from the shipped Bibles: " << report.error() << std::endl;
    returnFreedMemory();
  });
}

}  // namespace

int run(shell::Shell& shell, const AppConfig& config, const Launch& launch) {
  if (launch.singleInstance && shell.handOverToRunningInstance(config.identifier, launch.args)) return 0;

  AppState state(shell, config);
  shell.setInvokeHandler([&state](const shell::Invocation& invocation, shell::ReplyFn reply) {
    dispatch(state, invocation, std::move(reply));
  });
  shell.setWindowEventHandler([&state](const shell::WindowEvent& event) { applyWindowEventPolicy(state, event); });
  shell.setHandOverHandler([&shell](const std::vector<std::string>& args) { openHandedOverArgs(shell, args); });

  // A first start from an invite link opens the plan straight away.
  std::vector<WindowSettings> windows = config.windows;
  if (auto route = firstInviteRoute(launch.args); route && !windows.empty()) windows.front().url += "#" + *route;

  std::jthread fill;
  auto stopWith = [&](const std::string& error) {
    std::cerr << "Failed to setup app: " << error << std::endl;
    auto dataDir = shell.appDataDir(config.identifier);
    shell.showErrorDialog("Orlavex cannot start",
                          setupFailureDetail(dataDir ? std::optional(*dataDir) : std::nullopt, error));
    shell.exit(1);
  };
  const int status = shell.run([&] {
    for (const auto& window : windows) {
      if (auto created = shell.createWindow(window); !created) {
        std::cerr << "Error running Orlavex application: " << created.error() << std::endl;
        shell.exit(0);
        return;
      }
    }
    auto dataDir = prepareDataDir(state);
    if (!dataDir) return stopWith(dataDir.error());
    // The database (tables, indexes, the verse store's full-text index) is
    // not needed to draw the first screen: it is set up on a worker once that
    // screen has loaded, or at the first command that needs it. The shipped
    // Bibles are copied only after that.
    deferDatabaseSetup(
        state, [file = *dataDir / database::kFileName] { return database::openAndPrepare(file); },
        [&, localDb = *dataDir / database::kFileName](const Status& setup) {
          if (!setup) return stopWith(setup.error());
          if (!launch.shippedBibles.empty()) fill = startShippedBibleFill(shell, localDb, launch.shippedBibles);
        });
    if (windows.empty()) return startDatabaseSetup(state);
    shell.whenPageLoaded(windows.front().label, [&state] { startDatabaseSetup(state); });
  });
  // The fill stops after its current book when the app ends before it.
  fill.request_stop();
  if (fill.joinable()) fill.join();
  if (state.restartInto) {
    std::cerr << "Error running Orlavex application: " << update::execInto(*state.restartInto) << std::endl;
    return 1;
  }
  return status;
}

}  // namespace orlavex
