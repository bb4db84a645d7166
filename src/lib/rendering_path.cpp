// The rendering path decision (see rendering_path.h).
#include "lib/rendering_path.h"

#include <array>
#include <string_view>

namespace orlavex {

namespace {

// Render nodes that exist without a GPU behind them: vgem only shares
// buffers, the others are display-only or software devices.
bool softwareOnlyDriver(std::string_view driver) {
  static constexpr std::array<std::string_view, 3> kSoftware = {"vgem", "vkms", "simpledrm"};
  for (auto name : kSoftware)
    if (driver == name) return true;
  return false;
}

// Mesa's own switch: any value but "0" and "false" forces software GL.
bool forcedSoftwareGl(const std::map<std::string, std::string>& environment) {
  auto found = environment.find("LIBGL_ALWAYS_SOFTWARE");
  if (found == environment.end()) return false;
  return !(found->second.empty() || found->second == "0" || found->second == "false");
}

}  // namespace

RenderingChoice chooseRenderingPath(const RenderingFacts& facts) {
  for (const char* own : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    if (facts.environment.count(own)) {
      const bool hardware = facts.environment.at(own) == "0";
      return {hardware, {}, std::string(own) + " is set in the environment; the user's choice stands"};
    }
  }
  const std::vector<std::pair<std::string, std::string>> software = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
  if (forcedSoftwareGl(facts.environment))
    return {false, software, "LIBGL_ALWAYS_SOFTWARE forces software GL; the plain software path paints sooner"};
  for (const auto& node : facts.renderNodes) {
    if (node.accessible && !softwareOnlyDriver(node.driver))
      return {true, {}, "render node " + node.name + " (" + (node.driver.empty() ? "unknown driver" : node.driver) +
                            ") is usable; hardware acceleration stays"};
  }
  if (facts.renderNodes.empty())
    return {false, software, "no GPU render node; the plain software path paints sooner"};
  return {false, software, "no usable GPU render node; the plain software path paints sooner"};
}

}  // namespace orlavex
