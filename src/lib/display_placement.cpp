// Physical pixels and window-system units per display (see display_placement.h).
#include "lib/display_placement.h"

#include <algorithm>

namespace orlavex {

namespace {

// A scale of zero or less counts as 1, which keeps the divisions in toLogical away from zero.
int factorOf(int scale) { return std::max(1, scale); }

}  // namespace

PixelRect physicalRect(const DisplayArea& area) {
  const int f = factorOf(area.scale);
  return {area.x * f, area.y * f, std::max(0, area.width) * f, std::max(0, area.height) * f};
}

// Physical rectangles can overlap when scales differ. A 2x display at 0, 1440 units wide, covers
// pixels 0 to 2879, while a 1x display beside it starts at 1440; the exact-origin pass gives the
// point (1440, 0) to the second one.
std::optional<DisplayArea> displayAtPhysical(const std::vector<DisplayArea>& displays, int x, int y) {
  for (const auto& area : displays) {
    const PixelRect r = physicalRect(area);
    if (r.x == x && r.y == y) return area;
  }
  for (const auto& area : displays) {
    const PixelRect r = physicalRect(area);
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return area;
  }
  return std::nullopt;
}

PixelRect toLogical(const std::vector<DisplayArea>& displays, const PixelRect& physical, int fallbackScale) {
  const auto area = displayAtPhysical(displays, physical.x, physical.y);
  const int f = factorOf(area ? area->scale : fallbackScale);
  PixelRect logical;
  // With a 2x display at x 1920, physical x 4040 becomes 1920 + (4040 - 3840) / 2 = 2020.
  if (area) {
    // Offsets inside the display shrink by its factor; its origin is its own.
    const PixelRect origin = physicalRect(*area);
    logical.x = area->x + (physical.x - origin.x) / f;
    logical.y = area->y + (physical.y - origin.y) / f;
  } else {
    logical.x = physical.x / f;
    logical.y = physical.y / f;
  }
  // Division rounds down, so a length of 1 at scale 2 would otherwise become 0.
  logical.width = std::max(1, physical.width / f);
  logical.height = std::max(1, physical.height / f);
  return logical;
}

}  // namespace orlavex
