// See install_layout.h.
#include "commands/update/install_layout.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "commands/update/release_version.h"

// Finds the versioned directory the program runs from and installs another version beside it. The
// root holds one directory per version and a "current" link; findInstallLayout() recognises that
// shape, InstallStaging::begin() takes the lock and makes a work directory, and installVersion()
// unpacks there, renames the tree into place and then switches the link. The staging object must
// live until installVersion() returns, since its destructor removes the work directory and gives
// up the lock. Until the link is switched, "current" still leads to the old version.
extern char** environ;

namespace orlavex::update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCurrent = "current";
constexpr const char* kLockFile = ".update-lock";
constexpr const char* kStagingPrefix = ".staging-";

// Compares whole path components, so "/usrdata" is not under "/usr", while a path equal to the
// base is.
bool isUnder(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

// Makes renames in the directory last through a power loss. It is best effort: a failure is
// ignored.
void fsyncDirectory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Runs the system's tar (never anything from the package) to unpack.
Status unpackArchive(const fs::path& archive, const fs::path& into) {
  const std::string archiveArg = archive.string(), intoArg = into.string();
  // The pointers refer to the two strings above, which must outlive the spawn; the null entry ends
  // the list.
  std::vector<const char*> argv = {"tar", "--extract", "--gzip", "--no-same-owner",
                                   "--file", archiveArg.c_str(), "--directory", intoArg.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "tar", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno, so that value is what gets
  // described.
  if (spawned != 0) return fail(std::string("Cannot unpack the update: tar could not start: ") + std::strerror(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while tar is still running; only another error means the
    // process is lost.
    if (errno != EINTR) return fail("Cannot unpack the update: lost the tar process");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("The update package could not be unpacked: it is not a complete .tar.gz archive");
  return okStatus();
}

}  // namespace

Result<fs::path> runningExecutablePath() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Cannot tell where this program is installed: " + ec.message());
  return path;
}

bool isPackageManagerRoot(const fs::path& root) {
  // "/usr/lib/orlavex" belongs to the package manager; "/usr/local/orlavex" and "/opt/orlavex" do
  // not.
  return isUnder(root, "/usr") && !isUnder(root, "/usr/local");
}

bool ownedByPackageManager(const fs::path& runningExecutable) {
  std::error_code ec;
  const fs::path exe = fs::canonical(runningExecutable, ec);
  return !ec && isPackageManagerRoot(exe);
}

Result<InstallLayout> findInstallLayout(const fs::path& runningExecutable) {
  std::error_code ec;
  const fs::path exe = fs::canonical(runningExecutable, ec);
  if (ec) return fail("Cannot tell where this program is installed: " + ec.message());
  // Climbs from the program towards "/". For /opt/orlavex/1.2.0/bin/orlavex, "bin" is tried first
  // and its parent has no "current"; then "1.2.0" is tried, and the link in /opt/orlavex must lead
  // to it. The executable is then "bin/orlavex", relative to the version directory.
  for (fs::path dir = exe.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    const fs::path root = dir.parent_path();
    const fs::path current = root / kCurrent;
    if (!fs::is_symlink(current, ec)) continue;
    const fs::path target = fs::canonical(current, ec);
    // A link that leads to some other directory does not make this one an installed version, so
    // the climb goes on.
    if (ec || target != dir) continue;
    InstallLayout layout{root, dir, exe.lexically_relative(dir)};
    if (isPackageManagerRoot(root))
      return fail("This copy of Orlavex in " + root.string() +
                  " belongs to the system's package manager: update it through the package manager");
    if (::access(root.c_str(), W_OK) != 0)
      return fail("Cannot update Orlavex in " + root.string() + ": this user may not write there");
    return layout;
  }
  return fail("This copy of Orlavex runs from " + exe.parent_path().string() +
              ", not from an installed copy, so it cannot update itself: install a release instead");
}

Result<InstallStaging> InstallStaging::begin(const InstallLayout& layout) {
  const fs::path lockPath = layout.root / kLockFile;
  // Close-on-exec keeps the descriptor out of the tar process, which would otherwise share the
  // lock. The file itself stays behind; the lock on it is what counts, not its existence.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail("Cannot update Orlavex in " + layout.root.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return fail("Another update of Orlavex is already being installed");
  }
  // Holding the lock, any staging directory left over is from an install
  // that was interrupted.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(layout.root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kStagingPrefix, 0) == 0 && !entry.is_symlink()) fs::remove_all(entry.path(), ec);
  }
  // Made inside the root so that the later renames stay on one file system. mkdtemp replaces the X
  // characters in place, so pattern then holds the real path.
  std::string pattern = (layout.root / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    // Saved before close(), which may change errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return fail("Cannot update Orlavex in " + layout.root.string() + ": " + reason);
  }
  return InstallStaging(fd, pattern);
}

// The moved-from object is left with -1 and an empty path, so its destructor neither releases the
// lock nor deletes the directory.
InstallStaging::InstallStaging(InstallStaging&& other) noexcept
    : lockFd_(std::exchange(other.lockFd_, -1)), dir_(std::move(other.dir_)) {
  other.dir_.clear();
}

InstallStaging::~InstallStaging() {
  std::error_code ec;
  // Removed while the lock is still held, so another install cannot start clearing the same
  // directory.
  if (!dir_.empty()) fs::remove_all(dir_, ec);
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

Result<fs::path> installVersion(const InstallLayout& layout, const InstallStaging& staging, const std::string& version,
                                const fs::path& verifiedArchive) {
  // The version names a directory: only a strict version number may.
  if (!parseReleaseVersion(version)) return fail("Refusing to install the unknown version \"" + version + "\"");
  const fs::path destination = layout.root / version;
  // Without this, the running version's own directory would be moved aside below.
  if (destination == layout.versionDir) return fail("Version " + version + " is the one already running");

  std::error_code ec;
  const fs::path tree = staging.dir() / "tree";
  fs::create_directory(tree, ec);
  if (ec) return fail("Cannot unpack the update: " + ec.message());
  if (auto unpacked = unpackArchive(verifiedArchive, tree); !unpacked) return fail(unpacked.error());

  const fs::path program = tree / layout.executable;
  struct stat info {};
  // lstat does not follow links, so the program must itself be a regular file; a link in its place
  // is refused.
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(program.c_str(), X_OK) != 0)
    return fail("The update package holds no program at " + layout.executable.string() + ": nothing was changed");

  // A directory of this version left by an install that stopped before the
  // switch is not in use: move it aside into the staging area to go with it.
  if (fs::exists(fs::symlink_status(destination, ec))) {
    fs::rename(destination, staging.dir() / "stale", ec);
    if (ec) return fail("Cannot replace the earlier copy of " + version + ": " + ec.message());
  }
  fs::rename(tree, destination, ec);
  if (ec) return fail("Cannot move the update into place: " + ec.message());
  // Done before the switch, so that after a crash "current" does not name a directory that never
  // reached the disk.
  fsyncDirectory(layout.root);

  // Switch "current" with one rename: a new link beside it, renamed over it.
  const fs::path link = staging.dir() / "current-next";
  // The target is the bare version name, resolved from wherever the link stands. It leads nowhere
  // inside the staging directory and becomes right once renamed into the root.
  fs::create_directory_symlink(version, link, ec);
  if (!ec) fs::rename(link, layout.root / kCurrent, ec);
  if (ec) {
    std::error_code ignored;
    // The old link is still in place here, so the new directory is unused and can go.
    fs::remove_all(destination, ignored);
    return fail("Cannot switch to the new version: " + ec.message());
  }
  fsyncDirectory(layout.root);

  // Keep the new and the previous version; older ones go.
  for (const auto& entry : fs::directory_iterator(layout.root, ec)) {
    const fs::path path = entry.path();
    const std::string name = path.filename().string();
    if (path == destination || path == layout.versionDir || entry.is_symlink()) continue;
    // Only directories named by a version number are removed, which spares the staging directory
    // and anything else kept in the root. A failed removal does not fail the install, since the
    // switch is already done.
    if (parseReleaseVersion(name) && entry.is_directory()) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }
  // The path goes through "current" and not the version directory, so starting it runs whichever
  // version the link names at that time.
  return layout.root / kCurrent / layout.executable;
}

}  // namespace orlavex::update
