// Watches what a person would see on the display: polls the root window's
// pixels and reports (CLOCK_MONOTONIC milliseconds on standard output) when
// the screen first shows painted content, and when it has settled. A mapped
// but unpainted window is one flat colour; text and controls bring many
// colours (anti-aliased glyphs), so "content" is a frame with more distinct
// colours than a blank window can have. "Settled" is the time of the last
// frame that differed from its predecessor by more than a text caret's blink,
// once the screen has stayed that way for the quiet period.
// Usage: paint_watch <quiet-ms> <timeout-ms>   (started just before the program)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

namespace {

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// More colours than a blank window plus the bare root and a cursor show.
constexpr std::size_t kContentColours = 24;
// A caret blink or a cursor flicker changes fewer pixels than this.
constexpr long kNoiseChangedPixels = 200;

}  // namespace

int main(int argc, char** argv) {
  const double quietMs = argc > 1 ? std::atof(argv[1]) : 1500;
  const double timeoutMs = argc > 2 ? std::atof(argv[2]) : 30000;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "paint_watch: cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  const int width = attributes.width, height = attributes.height;

  const double start = nowMs();
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  std::vector<std::uint32_t> previous(pixels), current(pixels);
  double firstContent = -1, lastChange = -1;
  while (nowMs() - start < timeoutMs) {
    XImage* image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    const double shotAt = nowMs();
    if (!image) return 3;
    std::unordered_set<std::uint32_t> colours;
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = row[x] & 0xFFFFFF;
        current[static_cast<std::size_t>(y) * width + x] = pixel;
        if (colours.size() <= kContentColours) colours.insert(pixel);
      }
    }
    XDestroyImage(image);

    if (firstContent < 0 && colours.size() > kContentColours) {
      firstContent = lastChange = shotAt;
      std::printf("content %.3f\n", firstContent);
      std::fflush(stdout);
    } else if (firstContent >= 0) {
      long changed = 0;
      for (std::size_t i = 0; i < current.size(); ++i) changed += current[i] != previous[i];
      if (changed > kNoiseChangedPixels) lastChange = shotAt;
      if (shotAt - lastChange >= quietMs) {
        std::printf("settled %.3f\n", lastChange);
        std::fflush(stdout);
        return 0;
      }
    }
    previous.swap(current);
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  std::printf("timeout %.3f\n", nowMs());
  return 1;
}
