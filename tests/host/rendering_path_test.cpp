// The rendering path at start: a machine without a usable GPU gets the plain
// software path, a real GPU keeps hardware acceleration, and a rendering
// variable the user set is never overridden.
#include "lib/rendering_path.h"

#include <gtest/gtest.h>

namespace orlavex {
namespace {

// One machine and the answer expected for it. The two flags are separate because they do not
// mirror each other: where the user has already set a variable that turns hardware off, `hardware`
// is false and yet nothing is added to the environment.
struct Case {
  const char* name;
  RenderingFacts facts;
  bool hardware;
  bool setsDisableDmabuf;
};

class RenderingPathTest : public ::testing::TestWithParam<Case> {};

TEST_P(RenderingPathTest, ChoosesThePathThatFitsTheMachine) {
  const Case& c = GetParam();
  const RenderingChoice choice = chooseRenderingPath(c.facts);
  EXPECT_EQ(choice.hardware, c.hardware) << choice.reason;
  // The whole list is compared, so a stray extra variable fails the test just as a missing one
  // does; the other arm of the conditional below is an empty list of the same type.
  const std::vector<std::pair<std::string, std::string>> software = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
  EXPECT_EQ(choice.environment, c.setsDisableDmabuf ? software : decltype(software){}) << choice.reason;
  EXPECT_FALSE(choice.reason.empty());
}

const RenderNode kIntel{"renderD128", "i915", true};

// In each row the facts are the render nodes, then the variables the user has set. The row name
// becomes part of the test's name, so it has to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Machines, RenderingPathTest,
    ::testing::Values(
        Case{"NoRenderNode", {}, false, true},
        Case{"RealGpu", {{kIntel}, {}}, true, false},
        Case{"GpuWithUnknownDriverStillTried", {{{"renderD128", "", true}}, {}}, true, false},
        Case{"GpuThisUserMayNotOpen", {{{"renderD128", "amdgpu", false}}, {}}, false, true},
        Case{"OnlyAVirtualBufferSharer", {{{"renderD128", "vgem", true}}, {}}, false, true},
        Case{"SoftwareNodeBesideRealGpu", {{{"renderD128", "vgem", true}, {"renderD129", "amdgpu", true}}, {}}, true,
             false},
        Case{"MesaForcedToSoftware", {{kIntel}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}}, false, true},
        Case{"MesaSoftwareSwitchOff", {{kIntel}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}}, true, false},
        Case{"UserAskedForDmabufWithoutGpu", {{}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}}, true, false},
        Case{"UserDisabledDmabufOnGpu", {{kIntel}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}}, false, false},
        Case{"UserDisabledCompositingWithoutGpu", {{}, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}}, false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlavex
