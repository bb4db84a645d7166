#pragma once
// The shell test double: windows, events and the credential store in memory,
// so that commands, dispatch and start-up run without a display. Page
// messages go through the same bridge code the real shells use.
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace orlavex::test_support {

using Json = orlavex::Json;

class FakeShell : public shell::Shell {
 public:
  std::filesystem::path dataHome;  // plays XDG_DATA_HOME
  bool credentialStoreAvailable = true;
  std::map<std::string, std::string> secrets;
  std::vector<WindowSettings> windows;
  struct Emitted {
    std::string event;
    Json payload;
    std::optional<std::string> target;
  };
  std::vector<Emitted> emitted;
  // Events as each window's page receives them, by window label.
  std::map<std::string, std::vector<std::pair<std::string, Json>>> delivered;
  struct ChannelMessage {
    std::string windowLabel;
    std::uint64_t channelId;
    Json message;
  };
  std::vector<ChannelMessage> channelMessages;
  shell::InvokeHandler handler;
  bridge::Bridge bridge{embeddedConfig()};
  int exitStatus = 0;
  bool exitCalled = false;

  FakeShell() {
    bridge.setEmitHandler([this](const std::string& event, const Json& payload, const std::optional<std::string>& target) {
      emit(event, payload, target);
    });
  }

  // A page at `pageUri` in window `label` posts `message`, as a webview hands
  // it over; answers the reply text (nullopt when none came synchronously).
  std::optional<std::string> pageMessage(const std::string& label, const std::string& pageUri,
                                         std::string_view message) {
    std::optional<std::string> reply;
    bridge.onPageMessage(label, pageUri, message, [&reply](const std::string& text) { reply = text; });
    return reply;
  }

  Result<std::filesystem::path> appDataDir(const std::string& identifier) override {
    if (dataHome.empty()) return fail("no home directory");
    return dataHome / identifier;
  }
  void setInvokeHandler(shell::InvokeHandler h) override {
    handler = h;
    bridge.setInvokeHandler(std::move(h));
  }
  // The loop "runs" onReady, then lets the test call in through `whileRunning`.
  std::function<void()> whileRunning;
  int run(const std::function<void()>& onReady) override {
    onReady();
    if (!exitCalled && whileRunning) whileRunning();
    return exitStatus;
  }
  void exit(int status) override {
    exitStatus = status;
    exitCalled = true;
    windows.clear();
  }
  Status createWindow(const WindowSettings& settings) override {
    windows.push_back(settings);
    return okStatus();
  }
  bool hasWindow(const std::string& label) const override {
    for (const auto& w : windows)
      if (w.label == label) return true;
    return false;
  }
  void closeWindow(const std::string& label) override {
    std::erase_if(windows, [&](const WindowSettings& w) { return w.label == label; });
  }
  void emit(const std::string& event, const Json& payload, const std::optional<std::string>& target) override {
    emitted.push_back({event, payload, target});
    std::vector<std::string> labels;
    for (const auto& w : windows) labels.push_back(w.label);
    for (const auto& label : bridge::eventTargets(labels, target)) delivered[label].emplace_back(event, payload);
  }
  void sendToChannel(const std::string& label, std::uint64_t id, const Json& message) override {
    channelMessages.push_back({label, id, message});
  }
  Result<std::optional<std::string>> loadSecret(const std::string& account) override {
    if (!credentialStoreAvailable) return fail("The system keyring is not available: no secret service");
    auto it = secrets.find(account);
    if (it == secrets.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  Status storeSecret(const std::string& account, const std::string& secret) override {
    if (!credentialStoreAvailable) return fail("The system keyring is not available: no secret service");
    secrets[account] = secret;
    return okStatus();
  }
  Status deleteSecret(const std::string& account) override {
    if (!credentialStoreAvailable) return fail("The system keyring is not available: no secret service");
    secrets.erase(account);
    return okStatus();
  }
};

// A fresh temporary directory, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlavex-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orlavex::test_support
