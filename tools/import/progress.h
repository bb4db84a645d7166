#pragma once
// Progress of an import: a bar redrawn in place on a terminal, nothing
// otherwise (the caller prints a one-line summary at the end either way).
#include <cstdio>
#include <string_view>

namespace orlavex::import {

class ProgressBar {
 public:
  ProgressBar(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
  ~ProgressBar() { finish(); }

  void show(int done, int total, std::string_view label);
  // Ends the bar's line so that later messages start on a fresh one.
  void finish();

 private:
  std::FILE* out_;
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace orlavex::import
