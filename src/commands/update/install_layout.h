#pragma once
// Where an installed Orlavex lives and how an update replaces it. Each
// version has its own directory beside the others, and "current" is a
// symbolic link to the one that runs:
//   <prefix>/lib/orlavex/0.1.12/...      (the running version)
//   <prefix>/lib/orlavex/current -> 0.1.12
//   <prefix>/bin/orlavex                 (goes through current)
// An update unpacks into a new sibling directory, checks it, and then
// replaces "current" with one rename(2), so that at every moment "current"
// names a whole version. The previous version stays until a later update.
#include <filesystem>
#include <string>

#include "bibletext/result.h"

namespace orlavex::update {

struct InstallLayout {
  std::filesystem::path root;        // <prefix>/lib/orlavex
  std::filesystem::path versionDir;  // the running version's directory
  std::filesystem::path executable;  // the program, relative to a version directory
};

// Finds the layout the program at `runningExecutable` belongs to. Refuses,
// with a sentence for the user, a program that is not inside such a layout
// (a build tree), one that the system's package manager owns (under /usr),
// or one this user may not write to.
Result<InstallLayout> findInstallLayout(const std::filesystem::path& runningExecutable);

// Whether `root` (or any path) lies where the system's package manager keeps
// programs: under /usr but not /usr/local. Such a copy is updated by the
// package manager, never by itself.
bool isPackageManagerRoot(const std::filesystem::path& root);

// Whether the program at `runningExecutable` is such a copy (false when the
// path cannot be resolved).
bool ownedByPackageManager(const std::filesystem::path& runningExecutable);

// The path of the running program itself (/proc/self/exe resolved).
Result<std::filesystem::path> runningExecutablePath();

// One install at a time: holds a lock file in the layout's root and a fresh
// staging directory inside it (so the final move is a rename on the same
// file system). Leftovers of an earlier, interrupted install are removed
// when a new one begins. The staging directory goes away with the object.
class InstallStaging {
 public:
  static Result<InstallStaging> begin(const InstallLayout& layout);
  InstallStaging(InstallStaging&& other) noexcept;
  InstallStaging& operator=(InstallStaging&&) = delete;
  ~InstallStaging();
  const std::filesystem::path& dir() const { return dir_; }

 private:
  InstallStaging(int lockFd, std::filesystem::path dir) : lockFd_(lockFd), dir_(std::move(dir)) {}
  int lockFd_ = -1;
  std::filesystem::path dir_;
};

// Unpacks `verifiedArchive` (a .tar.gz of one version directory, already
// checked against its signature) into <root>/<version>, checks that it holds
// an executable program at the same relative path, switches "current" to it
// and removes versions older than the one that was running. Answers the
// program to start, through "current". Any failure leaves "current" and the
// running version as they were.
Result<std::filesystem::path> installVersion(const InstallLayout& layout, const InstallStaging& staging,
                                             const std::string& version,
                                             const std::filesystem::path& verifiedArchive);

}  // namespace orlavex::update
