/*
 * Draws a text bar over itself on one terminal line and remembers whether that line still has to
 * be ended.
 */
#include "progress.h"

#include <string>

namespace orlavex::import {

void ProgressBar::show(int done, int total, std::string_view label) {
  if (!enabled_ || total <= 0) return;
  constexpr int kWidth = 30;
  // Rounds down, so an unfinished run leaves at least one dot: 7 of 66 gives 210 / 66 = 3 marks
  // and 27 dots.
  const int filled = done * kWidth / total;
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(kWidth - filled), '.');
  // "\033[K" clears what a longer label left on the line.
  std::fprintf(out_, "\r[%s] %2d/%d %.*s\033[K", bar.c_str(), done, total, static_cast<int>(label.size()), label.data());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (!drawn_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace orlavex::import
