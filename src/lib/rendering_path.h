#pragma once
// Which way the webview paints, decided once at start before the web engine
// starts. Without a usable GPU, the engine's default path (frames shared with
// the window as DMA-BUF buffers, drawn through a software GL stack) spends
// seconds of CPU on the first frames; its plain software path paints the
// first screen several times sooner and with less memory. Where a real GPU
// answers, the hardware path stays. A choice the user made in the
// environment is never overridden.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orlavex {

// A GPU render node as the system lists it (/dev/dri/renderD128 ...).
struct RenderNode {
  std::string name;    // "renderD128"
  std::string driver;  // kernel driver name ("i915", "amdgpu", "vgem"); empty when unknown
  bool accessible;     // this user may open it for reading and writing
};

struct RenderingFacts {
  std::vector<RenderNode> renderNodes;
  // The variables that bear on the choice, as set in the environment; a
  // variable that is not set is absent.
  std::map<std::string, std::string> environment;
};

struct RenderingChoice {
  bool hardware;  // the engine's hardware (DMA-BUF) path stays in use
  // Variables to set before the engine starts (none when nothing changes).
  std::vector<std::pair<std::string, std::string>> environment;
  std::string reason;  // one sentence: why
};

// The environment variables chooseRenderingPath reads.
inline const std::vector<std::string>& renderingEnvironmentNames() {
  static const std::vector<std::string> names = {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE",
                                                 "LIBGL_ALWAYS_SOFTWARE"};
  return names;
}

RenderingChoice chooseRenderingPath(const RenderingFacts& facts);

}  // namespace orlavex
