#include <gtest/gtest.h>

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
