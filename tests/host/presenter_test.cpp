// The presenter window and display commands and the window-event policy,
// through the shell test double: display names and the main display, the
// order of the open steps, one presenter window at most, kept when opened
// again on its display, its end announced once, the presenter window
// following the main window and its display, placement across displays of
// different scale, and a window whose page died loaded again and announced.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/presenter/display_monitors.h"
#include "commands/presenter/presenter_commands.h"
#include "fake_shell.h"
#include "lib/commands.h"
#include "lib/display_placement.h"
#include "lib/window_policy.h"
#include "lib/window_recovery.h"

using namespace orlavex;
using orlavex::presenter::buildDisplayMonitors;
using orlavex::presenter::isGenericMonitorName;
using orlavex::presenter::parseProfileDisplayNames;
using orlavex::shell::MonitorInfo;
using orlavex::shell::WindowEventKind;
using orlavex::test_support::FakeShell;

namespace {

constexpr const char* kClosed = "orlavex:presenter-display-closed";

MonitorInfo monitor(std::optional<std::string> name, int x, int y, unsigned w, unsigned h, double scale = 1.0) {
  return MonitorInfo{std::move(name), x, y, w, h, scale};
}

// A laptop, a projector to its right and a confidence monitor below it.
const MonitorInfo kLaptop = monitor("eDP-1", 0, 0, 2560, 1600, 2.0);
const MonitorInfo kProjector = monitor("HDMI-1", 2560, 0, 1920, 1080);
const MonitorInfo kConfidence = monitor(std::nullopt, 0, 1600, 1280, 720);

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(ORLAVEX_HOST_FIXTURES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.setWindowEventHandler([this](const shell::WindowEvent& event) { applyWindowEventPolicy(state, event); });
    shell.monitorList = {kLaptop, kProjector, kConfidence};
    shell.primary = kLaptop;
    WindowSettings main;
    main.label = "main";
    main.visible = true;
    ASSERT_TRUE(shell.createWindow(main));
    shell.calls.clear();
  }

  Result<Json> call(const std::string& command, Json args = Json::object()) {
    std::optional<Result<Json>> answer;
    dispatch(state, bridge::Invocation{"main", command, std::move(args)},
             [&answer](Result<Json> result) { answer = std::move(result); });
    return answer ? *answer : fail("no answer");
  }
  Result<Json> open(Json index = nullptr) {
    Json args{{"url", "/#/presenter-display"}};
    if (!index.is_discarded()) args["monitorIndex"] = index;
    return call("open_presenter_window", args);
  }
  std::size_t closedEventsAt(const std::string& label) const { return shell.received(label, kClosed).size(); }

  FakeShell shell;
  AppState state{shell, embeddedConfig()};
};

}  // namespace

TEST(DisplayNames, GenericNamesAreThoseThatSayNothingAboutTheDisplay) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"Monitor", true},        {"  DISPLAY ", true},    {"unknown", true},       {"Monitor #", true},
      {"monitor #2a1b", true},  {"Monitor 12", true},    {"Monitor ", true},      {"Monitor 1#2", true},
      {"Monitor 12a", false},   {"Monitors", false},     {"Display 1", false},    {"HDMI-1", false},
      {"Hall Projector", false}, {"Monitor\t#4", false}, {"", false},
  };
  for (const auto& [name, generic] : cases) EXPECT_EQ(isGenericMonitorName(name), generic) << '"' << name << '"';
}

TEST(DisplayNames, ProfileNamesComeInDocumentOrderAndOddEntriesAreSkipped) {
  EXPECT_EQ(parseProfileDisplayNames(readFixture("system_profile_displays.json")),
            (std::vector<std::string>{"Color LCD", "Hall Projector", "Side Screen 27"}));
  for (const char* odd : {"", "not json", "[]", R"({"SPDisplaysDataType":{}})", R"({"other":[]})",
                          R"({"SPDisplaysDataType":[1,{"spdisplays_ndrvs":"x"}]})"})
    EXPECT_TRUE(parseProfileDisplayNames(odd).empty()) << odd;
}

TEST(DisplayNames, RecordsTakeTheOwnNameThenTheProfileNameThenDisplayN) {
  const std::vector<MonitorInfo> monitors = {monitor("Monitor #1F2A", 0, 0, 1440, 900, 2.0),
                                             monitor("Side Screen 27", 1440, 0, 3840, 2160),
                                             monitor(std::nullopt, -1920, 0, 1920, 1080)};
  // Profile with two names: the third display has none left.
  auto records = buildDisplayMonitors(monitors, monitors[0], {"Color LCD", "Unused"});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(toJson(records[0]), Json::parse(R"({"name":"Color LCD","width":1440,"height":900,"scaleFactor":2.0,"isPrimary":true})"));
  EXPECT_EQ(records[1].name, "Side Screen 27");
  EXPECT_EQ(records[2].name, "Display 3");
  EXPECT_FALSE(records[1].isPrimary || records[2].isPrimary);

  // No profile at all: generic and missing names fall back by position.
  records = buildDisplayMonitors(monitors, std::nullopt, {});
  EXPECT_EQ(records[0].name, "Display 1");
  EXPECT_EQ(records[2].name, "Display 3");
  // Without a known main display only the first one is primary.
  EXPECT_TRUE(records[0].isPrimary);
  EXPECT_FALSE(records[1].isPrimary || records[2].isPrimary);

  // The main display must match in place, size and scale.
  for (const auto& almost : {monitor("x", 1, 0, 1440, 900, 2.0), monitor("x", 0, 0, 1440, 901, 2.0),
                             monitor("x", 0, 0, 1440, 900, 2.0000001)})
    EXPECT_FALSE(buildDisplayMonitors({monitors[0]}, almost, {})[0].isPrimary);
}

TEST_F(PresenterTest, DisplayMonitorsComeInTheWindowSystemsOrder) {
  auto list = call("get_display_monitors");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, Json::parse(R"([
    {"name":"eDP-1","width":2560,"height":1600,"scaleFactor":2.0,"isPrimary":true},
    {"name":"HDMI-1","width":1920,"height":1080,"scaleFactor":1.0,"isPrimary":false},
    {"name":"Display 3","width":1280,"height":720,"scaleFactor":1.0,"isPrimary":false}])"));

  shell.failing.insert("monitors");
  EXPECT_EQ(call("get_display_monitors").error(), "monitors failed");
}

TEST_F(PresenterTest, OpeningPlacesTheWindowOnTheChosenDisplayInOrder) {
  ASSERT_TRUE(open(1)) << "open on the projector";
  EXPECT_EQ(shell.calls, (std::vector<std::string>{
                             "createWindow presenter", "setWindowSize presenter 1920x1080",
                             "setWindowPosition presenter 2560,0", "setFullscreen presenter true",
                             "setAlwaysOnTop presenter true", "showWindow presenter", "focusWindow presenter"}));
  const WindowSettings& created = shell.windows.back();
  EXPECT_EQ(created.url, "/#/presenter-display");
  EXPECT_EQ(created.title, "Orlavex Presenter");
  EXPECT_FALSE(created.decorations || created.resizable || created.visible || created.fullscreen || created.shadow);
  EXPECT_TRUE(created.transparent && created.alwaysOnTop);
  EXPECT_EQ(std::tie(created.width, created.height, created.minWidth, created.minHeight),
            std::make_tuple(1280, 720, 640, 360));
  const auto& placed = shell.windowState.at("presenter");
  EXPECT_TRUE(placed.visible && placed.fullscreen && placed.focused);
}

TEST_F(PresenterTest, AnIndexPastTheListOrNoIndexOpensOnTheFirstDisplay) {
  for (const Json& index : {Json(5), Json(nullptr), Json(Json::value_t::discarded)}) {
    ASSERT_TRUE(open(index)) << index.dump();
    EXPECT_EQ(shell.windowState.at("presenter").x, 0) << index.dump();
    EXPECT_EQ(shell.windowState.at("presenter").width, 2560u) << index.dump();
  }
  // No displays at all: the window opens where the window system puts it.
  shell.monitorList.clear();
  shell.calls.clear();
  ASSERT_TRUE(open(0));
  EXPECT_EQ(shell.calls[2], "setFullscreen presenter true");
  EXPECT_EQ(call("open_presenter_window", {{"url", "/#/presenter-display"}, {"monitorIndex", -1}}).error(),
            "invalid args `monitorIndex` for command `open_presenter_window`: invalid value: integer `-1`, expected usize");
}

TEST_F(PresenterTest, OnlyThePresenterAddressMayBeOpened) {
  for (const char* url : {"/#/presenter-display?x=1", "/#/presenter-display/", "/#/bible", "#/presenter-display",
                          "https://example.org/#/presenter-display", ""}) {
    EXPECT_EQ(call("open_presenter_window", {{"url", url}}).error(), "Presenter window URL is not allowed.") << url;
  }
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_FALSE(shell.hasWindow("presenter"));
}

TEST_F(PresenterTest, OpeningTwiceLeavesOneWindowAndAnnouncesTheReplacedOneOnce) {
  ASSERT_TRUE(open(1));
  EXPECT_EQ(closedEventsAt("main"), 0u);
  ASSERT_TRUE(open(2));
  EXPECT_EQ(std::count_if(shell.windows.begin(), shell.windows.end(),
                          [](const WindowSettings& w) { return w.label == "presenter"; }),
            1);
  EXPECT_EQ(shell.windowState.at("presenter").y, 1600);
  const std::vector<Json> closedOnce = {Json{{"type", "closed"}}};
  EXPECT_EQ(shell.received("main", kClosed), closedOnce);

  ASSERT_TRUE(call("close_presenter_window"));
  EXPECT_EQ(closedEventsAt("main"), 2u);
  EXPECT_EQ(*call("close_presenter_window"), nullptr);  // nothing left to close
  EXPECT_EQ(closedEventsAt("main"), 2u);
}

TEST_F(PresenterTest, StepFailuresFailTheCommandExceptKeepAboveAndFocus) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"createWindow", false}, {"setWindowSize", false},  {"setWindowPosition", false}, {"setFullscreen", false},
      {"showWindow", false},   {"setAlwaysOnTop", true},  {"focusWindow", true},        {"monitors", false},
  };
  for (const auto& [verb, succeeds] : cases) {
    shell.failing = {verb};
    auto answer = open(1);
    EXPECT_EQ(answer.ok(), succeeds) << verb;
    if (!succeeds) {
      EXPECT_EQ(answer.error(), verb + " failed");
    }
  }
  // A presenter window that cannot be closed is not replaced.
  shell.failing.clear();
  ASSERT_TRUE(open(1));
  shell.failing = {"closeWindow"};
  EXPECT_EQ(open(2).error(), "closeWindow failed");
  EXPECT_EQ(call("close_presenter_window").error(), "closeWindow failed");
}

TEST_F(PresenterTest, FullscreenSwitchesTheMainWindow) {
  ASSERT_TRUE(call("set_fullscreen", {{"fullscreen", true}}));
  EXPECT_TRUE(shell.windowState.at("main").fullscreen);
  shell.failing = {"setFullscreen"};
  EXPECT_EQ(call("set_fullscreen", {{"fullscreen", false}}).error(), "setFullscreen failed");
  shell.failing.clear();
  ASSERT_TRUE(shell.closeWindow("main"));
  EXPECT_EQ(call("set_fullscreen", {{"fullscreen", false}}).error(), "Main window not found");
}

TEST_F(PresenterTest, TheMainWindowTakesThePresenterWindowDown) {
  struct Case {
    const char* what;
    std::function<void(FakeShell&)> act;
  };
  const std::vector<Case> cases = {
      {"main minimised", [](FakeShell& s) { s.minimize("main"); }},
      {"presenter minimised", [](FakeShell& s) { s.minimize("presenter"); }},
      {"main close requested", [](FakeShell& s) { s.report("main", WindowEventKind::CloseRequested); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(open(1)) << c.what;
    const auto before = closedEventsAt("main");
    c.act(shell);
    EXPECT_FALSE(shell.hasWindow("presenter")) << c.what;
    EXPECT_EQ(closedEventsAt("main"), before + 1) << c.what;
    shell.windowState.at("main").minimized = false;
  }
  // A resize that is not a minimise leaves it open, and each page hears of
  // its own window's state.
  ASSERT_TRUE(open(1));
  shell.delivered.clear();
  shell.report("main", WindowEventKind::Resized);
  EXPECT_TRUE(shell.hasWindow("presenter"));
  EXPECT_EQ(shell.received("main", "orlavex:window-resized").back(), Json::parse(R"({"minimized":false})"));
  EXPECT_TRUE(shell.received("presenter", "orlavex:window-resized").empty());

  // The main window's end takes it down too (its closed event goes nowhere).
  ASSERT_TRUE(shell.closeWindow("main"));
  EXPECT_FALSE(shell.hasWindow("presenter"));
}

TEST_F(PresenterTest, AnUnpluggedProjectorClosesThePresenterWindowStandingOnIt) {
  ASSERT_TRUE(open(1));
  // Another display goes away: the presenter window stays.
  shell.monitorList = {kLaptop, kProjector};
  shell.report("", WindowEventKind::MonitorsChanged);
  EXPECT_TRUE(shell.hasWindow("presenter"));
  // Its own display goes away: it closes and the control window hears so.
  shell.monitorList = {kLaptop};
  shell.report("", WindowEventKind::MonitorsChanged);
  EXPECT_FALSE(shell.hasWindow("presenter"));
  EXPECT_EQ(closedEventsAt("main"), 1u);
  // It can be opened again on what is left, and a later change finds no
  // stale display to compare with.
  ASSERT_TRUE(open(1));
  EXPECT_EQ(shell.windowState.at("presenter").x, 0);
  shell.report("", WindowEventKind::MonitorsChanged);
  EXPECT_TRUE(shell.hasWindow("presenter"));
}

TEST_F(PresenterTest, OpeningAgainOnTheSameDisplayKeepsTheWindowAndPutsItBackInPlace) {
  ASSERT_TRUE(open(1));
  shell.windowState.at("presenter").focused = false;
  shell.calls.clear();
  ASSERT_TRUE(open(1));
  // No close and no new window: the projector never goes dark, and the page
  // hears no "closed".
  EXPECT_EQ(shell.calls, (std::vector<std::string>{
                             "setWindowSize presenter 1920x1080", "setWindowPosition presenter 2560,0",
                             "setFullscreen presenter true", "setAlwaysOnTop presenter true", "showWindow presenter",
                             "focusWindow presenter"}));
  EXPECT_EQ(closedEventsAt("main"), 0u);
  EXPECT_TRUE(shell.windowState.at("presenter").focused);

  // The same display by default (no index, or one past the list) is the same display too.
  ASSERT_TRUE(open(0));
  shell.calls.clear();
  for (const Json& index : {Json(nullptr), Json(7)}) ASSERT_TRUE(open(index));
  EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "createWindow presenter"), 0);
  EXPECT_EQ(closedEventsAt("main"), 1u) << "only the move from the projector to the laptop replaced it";

  // A failure while putting it back is the command's; the window stays.
  shell.failing = {"showWindow"};
  EXPECT_EQ(open(0).error(), "showWindow failed");
  EXPECT_TRUE(shell.hasWindow("presenter"));
}

TEST_F(PresenterTest, OpeningAgainOnADisplayThatChangedReplacesTheWindowThere) {
  ASSERT_TRUE(open(1));
  // The projector now runs at another resolution: what stands there is no
  // longer full screen on it.
  shell.monitorList[1].width = 1280;
  shell.monitorList[1].height = 720;
  shell.calls.clear();
  ASSERT_TRUE(open(1));
  EXPECT_EQ(shell.calls.front(), "closeWindow presenter");
  EXPECT_EQ(shell.calls[1], "createWindow presenter");
  EXPECT_EQ(shell.windowState.at("presenter").width, 1280u);
  EXPECT_EQ(closedEventsAt("main"), 1u);
}

TEST(DisplayPlacement, APhysicalPlaceTurnsIntoWindowSystemUnitsWithItsOwnDisplaysScale) {
  // Each case: the displays in the window system's order (its own units and
  // factor), then the window asked for in physical pixels exactly on one of
  // them, and where it must go in the window system's units. The window's
  // own factor (the first display's, before it is shown) is the fallback.
  struct Case {
    const char* what;
    std::vector<DisplayArea> displays;
    PixelRect physical;
    int windowScale;
    PixelRect logical;
  };
  const DisplayArea laptop2x{0, 0, 1280, 800, 2};
  const DisplayArea projector1x{1280, 0, 1920, 1080, 1};
  const std::vector<Case> cases = {
      {"1x projector beside a 2x laptop listed first", {laptop2x, projector1x}, {1280, 0, 1920, 1080}, 2,
       {1280, 0, 1920, 1080}},
      {"the 2x laptop itself", {laptop2x, projector1x}, {0, 0, 2560, 1600}, 2, {0, 0, 1280, 800}},
      {"2x projector beside a 1x laptop", {{0, 0, 1920, 1080, 1}, {1920, 0, 1920, 1080, 2}}, {3840, 0, 3840, 2160}, 1,
       {1920, 0, 1920, 1080}},
      {"a display left of the main one", {{0, 0, 1920, 1080, 1}, {-1280, 0, 1280, 720, 1}}, {-1280, 0, 1280, 720}, 1,
       {-1280, 0, 1280, 720}},
      {"inside a display, off its origin", {projector1x}, {1380, 50, 800, 600}, 2, {1380, 50, 800, 600}},
      {"on no display: the window's own factor", {laptop2x}, {9000, 0, 1920, 1080}, 2, {4500, 0, 960, 540}},
  };
  for (const auto& c : cases) EXPECT_EQ(toLogical(c.displays, c.physical, c.windowScale), c.logical) << c.what;

  // The displays the monitor list reports are these rectangles: the
  // presenter window is sent to exactly such an origin.
  EXPECT_EQ(physicalRect(laptop2x), (PixelRect{0, 0, 2560, 1600}));
  EXPECT_EQ(physicalRect(projector1x), (PixelRect{1280, 0, 1920, 1080}));
  EXPECT_EQ(displayAtPhysical({laptop2x, projector1x}, 1280, 0)->scale, 1);
}

TEST_F(PresenterTest, AWindowWhosePageDiedIsLoadedAgainAndTheMainWindowTold) {
  ASSERT_TRUE(open(1));
  shell.pageEnded("presenter", "crashed");
  // The same window, its page loaded again; nothing closed.
  EXPECT_EQ(shell.reloads["presenter"], 1);
  EXPECT_TRUE(shell.hasWindow("presenter"));
  EXPECT_EQ(closedEventsAt("main"), 0u);
  const Json notice = Json::parse(R"({"label":"presenter","reason":"crashed"})");
  EXPECT_EQ(shell.received("main", kWindowReloadedEvent), std::vector<Json>{notice});
  EXPECT_TRUE(shell.received("presenter", kWindowReloadedEvent).empty());

  // The main window's own page: its new page takes the notice when it can
  // listen, and each notice is taken once.
  shell.pageEnded("main", "out-of-memory");
  EXPECT_EQ(shell.reloads["main"], 1);
  EXPECT_EQ(*call("take_window_notices"),
            Json::parse(R"([{"label":"presenter","reason":"crashed"},{"label":"main","reason":"out-of-memory"}])"));
  EXPECT_EQ(*call("take_window_notices"), Json::array());

  // A window already gone, or a page that cannot be loaded again, leaves no notice.
  ASSERT_TRUE(call("close_presenter_window"));
  shell.pageEnded("presenter", "crashed");
  shell.failing = {"reloadPage"};
  shell.pageEnded("main", "crashed");
  EXPECT_EQ(*call("take_window_notices"), Json::array());

  // Notices nobody takes do not pile up: the newest are kept.
  shell.failing.clear();
  for (int i = 0; i < 40; ++i) shell.pageEnded("main", i % 2 ? "crashed" : "ended");
  auto kept = call("take_window_notices");
  ASSERT_EQ(kept->size(), kMaxReloadNotices);
  EXPECT_EQ(kept->back()["reason"], "crashed");
}
