/*
 * Checks the lookup from request paths to the front end's embedded files, and the release of the
 * memory behind them. The lookup tests examine the entry returned, or the null that means no
 * match. The release test reads a whole asset, lets the pages go, and asks the kernel's page map
 * whether they went before reading the bytes again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "shell/assets.h"

using orlavex::shell::findEmbeddedAsset;

TEST(EmbeddedAssets, RootAndIndexServeTheIndexPage) {
  for (const char* path : {"/", "", "/index.html"}) {
    const auto* asset = findEmbeddedAsset(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->path, "index.html");
    EXPECT_EQ(asset->mimeType, "text/html; charset=utf-8");
    EXPECT_NE(std::string(reinterpret_cast<const char*>(asset->data), asset->size).find("<div id=\"app\">"),
              std::string::npos);
  }
}

TEST(EmbeddedAssets, ScriptsAndStylesHaveTheirTypes) {
  // The index page names its bundle; it must be in the set with its type.
  const auto* index = findEmbeddedAsset("/index.html");
  const std::string html(reinterpret_cast<const char*>(index->data), index->size);
  const auto start = html.find("assets/");
  ASSERT_NE(start, std::string::npos);
  // The name runs up to the closing quote: `"/assets/a.js"` gives `assets/a.js`. The first match
  // may be a script or a stylesheet, so both types are accepted below.
  const std::string script = html.substr(start, html.find('"', start) - start);
  const auto* asset = findEmbeddedAsset("/" + script);
  ASSERT_NE(asset, nullptr) << script;
  EXPECT_EQ(asset->mimeType.substr(0, 15), script.ends_with(".css") ? "text/css; chars" : "text/javascript");
}

TEST(EmbeddedAssets, NothingOutsideTheSetIsReachable) {
  for (const char* path : {"/../index.html", "/assets/../index.html", "/etc/passwd", "/../../etc/passwd",
                           "/index.html/", "/INDEX.HTML", "/missing.js", "//etc/passwd"}) {
    EXPECT_EQ(findEmbeddedAsset(path), nullptr) << path;
  }
}

namespace {

// Whether this process has the page at `address` mapped in (bit 63 of its
// entry in /proc/self/pagemap).
bool pageMapped(const void* address) {
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const int fd = open("/proc/self/pagemap", O_RDONLY);
  std::uint64_t entry = 0;
  // One 8-byte entry per virtual page: with 4096-byte pages, address 0x5000 is page 5, at offset
  // 40. Dividing first drops the position within the page.
  const auto offset = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(address) / pageSize * sizeof entry);
  const bool read = fd >= 0 && pread(fd, &entry, sizeof entry, offset) == static_cast<ssize_t>(sizeof entry);
  if (fd >= 0) close(fd);
  EXPECT_TRUE(read) << "cannot read /proc/self/pagemap";
  // After a failed read the entry is still 0, which looks like an unmapped page; the expectation
  // above makes that case fail.
  return (entry >> 63) != 0;
}

}  // namespace

// After the host has served the front end it lets the pages go; a later
// request (a reload, the presenter window) must still get the same bytes.
TEST(EmbeddedAssets, ReleasedPagesAreUnmappedYetReadBackUnchanged) {
  const auto assets = orlavex::shell::embeddedAssets();
  const auto largest = std::max_element(assets.begin(), assets.end(),
                                        [](const auto& a, const auto& b) { return a.size < b.size; });
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  ASSERT_GE(largest->size, 2 * pageSize);
  // Copying touches every byte, which brings the pages in for the check below.
  const std::string before(reinterpret_cast<const char*>(largest->data), largest->size);
  // Rounds up to a page boundary, 0x5010 to 0x6000. This skips less than one page, so two pages of
  // data leave a whole one inside.
  const auto* inside = reinterpret_cast<const void*>(
      (reinterpret_cast<std::uintptr_t>(largest->data) + pageSize - 1) & ~(pageSize - 1));
  ASSERT_TRUE(pageMapped(inside));

  orlavex::shell::releaseEmbeddedAssetPages();
  // Must precede the comparison, whose reads map the page in again.
  EXPECT_FALSE(pageMapped(inside));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(largest->data), largest->size), before);
  EXPECT_EQ(findEmbeddedAsset("/index.html")->size, findEmbeddedAsset("/")->size);
}
