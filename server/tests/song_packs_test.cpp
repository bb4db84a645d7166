// The song-pack repository served from a folder: the file tree and the raw
// files in the shapes the front end reads, names in native scripts
// percent-encoded, and nothing outside the folder reachable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "settings.hpp"
#include "support.hpp"

namespace orlavex::server::test {
namespace {

namespace fs = std::filesystem;

const std::string kSong = "7 Yesu Nallavan \xE0\xB4\xAF\xE0\xB5\x87\xE0\xB4\xB6\xE0\xB5\x81 VV Malayalam 2021 88.txt";  // "യേശു"
const std::string kSongEncoded =
    "7%20Yesu%20Nallavan%20%E0%B4%AF%E0%B5%87%E0%B4%B6%E0%B5%81%20VV%20Malayalam%202021%2088.txt";

struct SongPackServer : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("orlavex-packs-" + std::to_string(::getpid()));
  std::unique_ptr<TestServer> server;

  void SetUp() override {
    fs::create_directories(root / "repo" / "txt");
    fs::create_directories(root / "repo" / ".git");
    std::ofstream(root / "repo" / "txt" / kSong) << "1 \xE0\xB4\xAF\xE0\xB5\x87\xE0\xB4\xB6\xE0\xB5\x81\nYesu\n";
    std::ofstream(root / "repo" / "txt" / "12 Yesu Nallavan VV Malayalam 2019 345.txt") << "1 Yesu nallavan\n";
    std::ofstream(root / "repo" / ".git" / "config") << "[core]";
    std::ofstream(root / "repo" / "README.md") << "packs";
    std::ofstream(root / "secret.txt") << "outside the pack folder";
    fs::create_symlink(root / "secret.txt", root / "repo" / "txt" / "link.txt");
    server = std::make_unique<TestServer>([&](Settings& s) {
      s.songPacksDir = (root / "repo").string();
      s.songPackRepo = "choir/packs";
    });
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(root);
  }
};

TEST_F(SongPackServer, ListsTheTreeLikeTheHostingService) {
  const auto listing = server->raw("GET", "/song-packs/api/repos/choir/packs/git/trees/HEAD?recursive=1", "",
                                   {{"Accept", "application/vnd.github+json"}});
  ASSERT_EQ(listing.status, 200) << listing.body;
  const auto body = listing.json();
  EXPECT_EQ(body["truncated"], false);
  std::vector<std::string> seen;
  for (const auto& entry : body["tree"]) seen.push_back(entry["type"].get<std::string>() + " " + entry["path"].get<std::string>());
  // Hidden folders and links that lead out of the folder are not listed.
  // Sorted by path, byte by byte, as the hosting service lists them.
  EXPECT_EQ(seen, (std::vector<std::string>{"blob README.md", "tree txt",
                                            "blob txt/12 Yesu Nallavan VV Malayalam 2019 345.txt", "blob txt/" + kSong}));

  const auto top = server->get("/song-packs/api/repos/choir/packs/git/trees/HEAD");
  ASSERT_EQ(top.status, 200);
  EXPECT_EQ(top.json()["tree"].size(), 2u);
}

TEST_F(SongPackServer, ServesRawFilesByTheirEncodedNames) {
  const auto song = server->get("/song-packs/raw/choir/packs/main/txt/" + kSongEncoded);
  ASSERT_EQ(song.status, 200);
  EXPECT_EQ(song.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(song.body, "1 \xE0\xB4\xAF\xE0\xB5\x87\xE0\xB4\xB6\xE0\xB5\x81\nYesu\n");
}

TEST_F(SongPackServer, RefusesWhatIsNotInThePackWithAClear404) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/song-packs/raw/choir/packs/main/txt/missing.txt", "The song pack has no file txt/missing.txt."},
      {"/song-packs/raw/other/packs/main/txt/" + kSongEncoded, "This server has no song-pack repository other/packs; it serves choir/packs."},
      {"/song-packs/raw/choir/packs/dev/txt/" + kSongEncoded, "The song-pack repository has no branch dev."},
      {"/song-packs/api/repos/choir/packs/git/trees/v2", "The song-pack repository has no branch v2."},
      {"/song-packs/api/repos/choir/packs/contents", "There is nothing at this address."},
      {"/song-packs/raw/choir/packs/main/txt/link.txt", "The song pack has no file txt/link.txt."},
      {"/song-packs/raw/choir/packs/main/.git/config", "There is no such file in the song pack."},
      {"/song-packs/raw/choir/packs/main/txt/..%2F..%2Fsecret.txt", "There is no such file in the song pack."},
      {"/song-packs/raw/choir/packs/main/txt/%2e%2e/%2e%2e/secret.txt", "There is no such file in the song pack."},
      {"/song-packs/raw/choir/packs/main/txt", "The song pack has no file txt."},
  };
  for (const auto& [target, description] : cases) {
    SCOPED_TRACE(target);
    const auto r = server->raw("GET", target);
    ASSERT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(r.json()["description"], description);
    EXPECT_EQ(r.body.find("outside the pack folder"), std::string::npos);
  }
  const auto post = server->raw("POST", "/song-packs/raw/choir/packs/main/txt/" + kSongEncoded);
  EXPECT_EQ(post.status, 405);
}

TEST(SongPacks, AServerWithoutAPackFolderSaysHowToServeOne) {
  TestServer server;
  const auto r = server.get("/song-packs/api/repos/orlavex/song-packs/git/trees/HEAD?recursive=1");
  ASSERT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["description"], "This server serves no song packs; start it with --song-packs DIR.");
}

TEST(SongPacks, Flags) {
  Settings s;
  EXPECT_EQ(s.songPackRepo, "orlavex/song-packs");
  const char* argv[] = {"x", "--data", "/d", "--song-packs", "/srv/packs", "--song-pack-repo", "choir/hymns"};
  ASSERT_TRUE(parseSettings(7, argv, s).ok);
  EXPECT_EQ(s.songPacksDir, "/srv/packs");
  EXPECT_EQ(s.songPackRepo, "choir/hymns");
  for (const char* bad : {"choir", "/hymns", "choir/", "a/b/c", "choir/../x", "choir/hy mns"}) {
    Settings t;
    const char* args[] = {"x", "--data", "/d", "--song-pack-repo", bad};
    EXPECT_FALSE(parseSettings(5, args, t).ok) << bad;
  }
}

}  // namespace
}  // namespace orlavex::server::test
