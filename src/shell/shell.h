#pragma once
// The platform seam: everything the operating system's webview shell gives the
// host. Nothing outside src/shell includes GTK or WebKit headers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bibletext/result.h"
#include "lib/bridge.h"
#include "lib/config.h"
#include "lib/json.h"

namespace orlavex::shell {

using Json = orlavex::Json;

// A command call from a page, already decoded and checked to come from the
// app's origin by the bridge (lib/bridge.h), which every shell runs.
using bridge::Invocation;
using bridge::InvokeHandler;
using bridge::ReplyFn;

class Shell {
 public:
  virtual ~Shell() = default;

  // The per-user application data directory of `identifier` (not created).
  virtual Result<std::filesystem::path> appDataDir(const std::string& identifier) = 0;

  // Where page calls of commands go; set before run().
  virtual void setInvokeHandler(InvokeHandler handler) = 0;

  // Runs the event loop on the calling thread. `onReady` runs once when the
  // loop is running. Returns the exit status once the last window has closed
  // or exit() was called.
  virtual int run(const std::function<void()>& onReady) = 0;
  virtual void exit(int status) = 0;

  virtual Status createWindow(const WindowSettings& settings) = 0;
  virtual bool hasWindow(const std::string& label) const = 0;
  virtual void closeWindow(const std::string& label) = 0;

  // Native events to one window (by label) or to all; bridge::eventTargets
  // decides which.
  virtual void emit(const std::string& event, const Json& payload, const std::optional<std::string>& targetLabel) = 0;
  // A message on a channel a page created and passed as a command argument.
  virtual void sendToChannel(const std::string& windowLabel, std::uint64_t channelId, const Json& message) = 0;

  // The operating system's protected credential store. Load answers nullopt
  // when nothing is stored; every call fails when no store answers.
  virtual Result<std::optional<std::string>> loadSecret(const std::string& account) = 0;
  virtual Status storeSecret(const std::string& account, const std::string& secret) = 0;
  virtual Status deleteSecret(const std::string& account) = 0;
};

}  // namespace orlavex::shell
