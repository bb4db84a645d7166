// Song-pack repository from a folder (see song_packs.hpp).
#include "song_packs.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors.hpp"

namespace orlavex::server {

namespace fs = std::filesystem;

namespace {

// A listing larger than this is cut short and marked truncated, as the hosting service does.
constexpr std::size_t kMaxTreeEntries = 100000;

// Each refusal below goes out as a 404 through here; only the description tells a missing folder
// from a wrong address, branch or file.
HttpResponse packNotFound(const std::string& description) { return errorResponse(404, "Not found", description); }

// A repository path segment that names something inside the folder: no parent
// steps, no separators smuggled in by percent-encoding, nothing hidden (.git).
bool plainName(const std::string& s) {
  return !s.empty() && s.front() != '.' && s.find('/') == std::string::npos && s.find('\\') == std::string::npos &&
         s.find('\0') == std::string::npos;
}

// Compares text only, so both paths must already be canonical or a link could hide where it leads.
// Whole components are compared: for root /srv/packs, /srv/packs-old gives "../packs-old" and is
// refused. The root itself gives "." and is refused too.
bool inside(const fs::path& root, const fs::path& resolved) {
  const auto rel = resolved.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Takes a path relative to the root, so a dot folder above the root does not hide the whole
// repository.
bool hidden(const fs::path& relative) {
  return std::any_of(relative.begin(), relative.end(), [](const fs::path& part) {
    const auto name = part.string();
    return !name.empty() && name.front() == '.';
  });
}

HttpResponse treeListing(const fs::path& root, bool recursive) {
  nlohmann::json tree = nlohmann::json::array();
  bool truncated = false;
  std::error_code ec;
  std::vector<std::pair<std::string, nlohmann::json>> entries;
  // Used by both walks below. An entry keeps the path it was found under, while its type and size
  // are those of the link's target.
  auto add = [&](const fs::directory_entry& entry) {
    const fs::path relative = entry.path().lexically_relative(root);
    if (hidden(relative)) return;
    std::error_code statError;
    // Links are listed only when they lead to a file or folder inside the repository.
    const fs::path target = fs::canonical(entry.path(), statError);
    // canonical() fails on a dangling link, which is then left out without failing the listing.
    if (statError || !inside(root, target)) return;
    nlohmann::json item{{"path", relative.generic_string()}};
    if (fs::is_directory(target, statError)) {
      item["mode"] = "040000";
      item["type"] = "tree";
    } else if (fs::is_regular_file(target, statError)) {
      item["mode"] = "100644";
      item["type"] = "blob";
      item["size"] = fs::file_size(target, statError);
    } else {
      // Sockets, pipes and devices have no counterpart in a repository tree.
      return;
    }
    entries.emplace_back(relative.generic_string(), std::move(item));
  };
  if (recursive) {
    // Linked folders are not followed by default, so one is listed as a tree without its contents
    // and a link cycle cannot trap the walk.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // The cut falls in directory order, before the sort, so the entries kept are not the first
      // ones by name.
      if (entries.size() >= kMaxTreeEntries) {
        truncated = true;
        break;
      }
      const auto name = it->path().filename().string();
      // add() would drop everything under a hidden folder anyway; not descending spares walking it
      // and keeps the loop short.
      if (!name.empty() && name.front() == '.' && it->is_directory(ec)) it.disable_recursion_pending();
      add(*it);
    }
  } else {
    fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) add(*it);
  }
  // A walk that broke off is refused whole rather than passed off as a complete listing.
  if (ec) return packNotFound("The song-pack folder cannot be read.");
  // Directory order is unspecified; sorting by path gives the same answer for the same files.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [path, item] : entries) tree.push_back(std::move(item));
  HttpResponse response;
  // File names that are not UTF-8 are replaced rather than failing the whole listing.
  response.body = nlohmann::json{{"sha", "HEAD"}, {"tree", std::move(tree)}, {"truncated", truncated}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  response.headers.emplace_back("Cache-Control", "no-cache");
  return response;
}

// Checks twice: each name before it joins the path, then the resolved path, since a plain name may
// still be a link leading out.
HttpResponse rawFile(const fs::path& root, const std::vector<std::string>& parts) {
  std::string shown;
  fs::path candidate = root;
  for (const auto& part : parts) {
    if (!plainName(part)) return packNotFound("There is no such file in the song pack.");
    candidate /= part;
    shown += (shown.empty() ? "" : "/") + part;
  }
  std::error_code ec;
  const fs::path resolved = fs::canonical(candidate, ec);
  // ec comes first because a failed canonical() leaves an empty path.
  if (ec || !inside(root, resolved) || !fs::is_regular_file(resolved, ec))
    return packNotFound("The song pack has no file " + shown + ".");
  std::ifstream in(resolved, std::ios::binary);
  if (!in) return packNotFound("The song pack's file " + shown + " cannot be read.");
  std::ostringstream content;
  // An empty file sets the fail bit of content here, but str() still gives the right empty body.
  content << in.rdbuf();
  HttpResponse response;
  response.contentType = "text/plain; charset=utf-8";
  response.body = content.str();
  // Keeps a browser from treating an HTML or script file in the pack as anything but plain text.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "no-cache");
  return response;
}

}  // namespace

bool isSongPackPath(const HttpRequest& request) {
  return !request.segments.empty() && request.segments[0] == "song-packs";
}

HttpResponse serveSongPack(const SongPackSource& source, const HttpRequest& request) {
  const auto& s = request.segments;
  if (source.folder.empty()) return packNotFound("This server serves no song packs; start it with --song-packs DIR.");
  std::error_code ec;
  // Resolved anew for each request, so a replaced folder is picked up without a restart; inside()
  // needs this canonical form.
  const fs::path root = fs::canonical(source.folder, ec);
  if (ec || !fs::is_directory(root, ec)) return packNotFound("The song-pack folder cannot be read.");

  // /song-packs/api/repos/OWNER/NAME/git/trees/REF and /song-packs/raw/OWNER/NAME/BRANCH/PATH...
  const bool api = s.size() >= 2 && s[1] == "api";
  const bool raw = s.size() >= 2 && s[1] == "raw";
  // Index of OWNER: "repos" takes one more segment in the api form. The size test below must
  // precede the reads of OWNER and NAME.
  const std::size_t repoAt = api ? 3 : 2;
  if ((!api && !raw) || (api && (s.size() < 3 || s[2] != "repos")) || s.size() < repoAt + 2)
    return packNotFound("There is nothing at this address.");
  const std::string repo = s[repoAt] + "/" + s[repoAt + 1];
  if (repo != source.repo)
    return packNotFound("This server has no song-pack repository " + repo + "; it serves " + source.repo + ".");

  if (api) {
    if (s.size() != 8 || s[5] != "git" || s[6] != "trees") return packNotFound("There is nothing at this address.");
    if (s[7] != "HEAD" && s[7] != "main") return packNotFound("The song-pack repository has no branch " + s[7] + ".");
    // A bare or empty value, "0" and "false" mean the top level only; other values, such as "1",
    // list the whole tree.
    const auto recursive = request.queryValue("recursive");
    return treeListing(root, recursive && !recursive->empty() && *recursive != "0" && *recursive != "false");
  }
  // Six segments are song-packs, raw, OWNER, NAME, the branch and at least one path part, which
  // starts at index 5.
  if (s.size() < 6) return packNotFound("There is nothing at this address.");
  if (s[4] != "main" && s[4] != "HEAD") return packNotFound("The song-pack repository has no branch " + s[4] + ".");
  return rawFile(root, std::vector<std::string>(s.begin() + 5, s.end()));
}

}  // namespace orlavex::server
