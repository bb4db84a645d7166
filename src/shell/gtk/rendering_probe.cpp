// Looks at this machine's GPU render nodes and the rendering variables of the
// environment, and sets up the webview's rendering path before WebKit starts
// (the decision itself is lib/rendering_path.h). Reading a few directory
// entries costs well under a millisecond; nothing here opens a GPU.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "lib/rendering_path.h"
#include "shell/gtk/gtk_window.h"

namespace orlavex::shell {

namespace {

RenderingFacts probeRendering() {
  RenderingFacts facts;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    const auto driverLink = std::filesystem::path("/sys/class/drm") / name / "device/driver";
    std::error_code linkError;
    const auto driver = std::filesystem::read_symlink(driverLink, linkError);
    facts.renderNodes.push_back(
        {name, linkError ? std::string() : driver.filename().string(), access(entry.path().c_str(), R_OK | W_OK) == 0});
  }
  for (const auto& variable : renderingEnvironmentNames())
    if (const char* value = std::getenv(variable.c_str())) facts.environment[variable] = value;
  return facts;
}

}  // namespace

void chooseWebViewRendering() {
  const RenderingChoice choice = chooseRenderingPath(probeRendering());
  // The web processes inherit the environment, so this reaches them too.
  for (const auto& [name, value] : choice.environment) setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
}

}  // namespace orlavex::shell
