#pragma once
// Physical pixels and the window system's own units for one display each.
// A window system that scales displays differently (a 2x laptop screen beside
// a 1x projector) has no single factor between the two: a point or a size in
// physical pixels turns into window-system units with the factor of the
// display it belongs to, never with the factor a window happens to carry
// before it is shown (which comes from whichever display it was created on).
#include <optional>
#include <vector>

namespace orlavex {

// A display as the window system describes it: its rectangle in the window
// system's (logical) units and how many physical pixels make one of them.
struct DisplayArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int scale = 1;
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The display's rectangle in physical pixels: each display's own rectangle
// times its own factor.
PixelRect physicalRect(const DisplayArea& area);

// The display a physical point belongs to: the one whose physical rectangle
// starts exactly there (a window sent to a display's origin), else the first
// whose physical rectangle holds it; none when it lies on no display.
std::optional<DisplayArea> displayAtPhysical(const std::vector<DisplayArea>& displays, int x, int y);

// A window's rectangle in physical pixels as a rectangle in window-system
// units, with the factor of the display its top-left corner belongs to; off
// every display, with `fallbackScale`. Lengths never fall below 1.
PixelRect toLogical(const std::vector<DisplayArea>& displays, const PixelRect& physical, int fallbackScale);

}  // namespace orlavex
