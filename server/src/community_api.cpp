// The community feed: posts are Public (everyone's feed) or Private (only the
// author's). Only authors change their posts; others can report public ones.
#include <nlohmann/json.hpp>

#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

constexpr std::size_t kMaxTitle = 200;
constexpr std::size_t kMaxBody = 20000;
constexpr std::size_t kMaxVerseRef = 100;
constexpr std::size_t kMaxTags = 30;
constexpr std::size_t kMaxTag = 60;
constexpr std::size_t kMaxReason = 1000;
constexpr std::int64_t kMaxTake = 100;

constexpr const char* kPostSelect =
    "SELECT p.id, p.author_id, p.kind, p.visibility, p.title, p.body, p.verse_ref, p.tags, p.deck, p.created_at, "
    "p.updated_at, u.display_name FROM community_posts p JOIN users u ON u.id = p.author_id ";

nlohmann::json postJson(const Statement& row, const User& viewer) {
  auto tags = nlohmann::json::parse(row.text(7), nullptr, false);
  nlohmann::json deck = nullptr;
  if (!row.isNull(8)) {
    deck = nlohmann::json::parse(row.text(8), nullptr, false);
    if (deck.is_discarded()) deck = nullptr;
  }
  const auto verseRef = row.optionalText(6);
  return {{"id", row.text(0)},
          {"authorId", row.text(1)},
          {"kind", row.text(2)},
          {"visibility", row.text(3)},
          {"title", row.text(4)},
          {"body", row.text(5)},
          {"verseRef", verseRef ? nlohmann::json(*verseRef) : nlohmann::json(nullptr)},
          {"tags", tags.is_array() ? tags : nlohmann::json::array()},
          {"deck", deck},
          {"createdAt", row.text(9)},
          {"updatedAt", row.text(10)},
          {"authorDisplayName", row.text(11)},
          {"isMine", row.text(1) == viewer.id}};
}

struct PostRef {
  std::string authorId;
  std::string visibility;
};

// A post the viewer may see: a public one or their own. Others' private posts read as absent.
PostRef requireVisiblePost(AppContext& ctx, const User& viewer, const std::string& id) {
  auto st = ctx.db.prepare("SELECT author_id, visibility FROM community_posts WHERE id = ?1");
  st.bind(1, id);
  if (!st.step() || (st.text(1) != "Public" && st.text(0) != viewer.id))
    throw notFound("This community post does not exist.");
  return {st.text(0), st.text(1)};
}

nlohmann::json loadPost(AppContext& ctx, const User& viewer, const std::string& id) {
  auto st = ctx.db.prepare(std::string(kPostSelect) + "WHERE p.id = ?1");
  st.bind(1, id);
  if (!st.step()) throw notFound("This community post does not exist.");
  return postJson(st, viewer);
}

bool hasImageBackground(const nlohmann::json& deck) {
  const auto slides = deck.find("slides");
  if (slides == deck.end() || !slides->is_array()) return false;
  for (const auto& slide : *slides) {
    if (!slide.is_object()) continue;
    const auto bg = slide.find("background");
    if (bg == slide.end() || !bg->is_object()) continue;
    const auto type = bg->find("type");
    const auto value = bg->find("value");
    if (type != bg->end() && type->is_string() && type->get<std::string>() == "image") return true;
    if (value != bg->end() && value->is_string() && toLower(value->get<std::string>()).rfind("data:", 0) == 0)
      return true;
  }
  return false;
}

struct PostFields {
  std::string kind, visibility, title, body;
  std::optional<std::string> verseRef;
  std::vector<std::string> tags;
  std::optional<std::string> deck;  // stored JSON text
};

PostFields readFields(const JsonBody& body) {
  PostFields f;
  f.kind = body.requiredString("kind");
  if (f.kind != "Post" && f.kind != "FavouriteVerse" && f.kind != "NotationDeck")
    throw badRequest("The post kind must be Post, FavouriteVerse or NotationDeck.");
  f.visibility = body.requiredString("visibility");
  if (f.visibility != "Public" && f.visibility != "Private")
    throw badRequest("The visibility must be Public or Private.");
  f.title = trim(body.optionalString("title").value_or(""));
  f.body = trim(body.optionalString("body").value_or(""));
  if (f.title.size() > kMaxTitle) throw badRequest("A title can be at most 200 characters long.");
  if (f.body.size() > kMaxBody) throw badRequest("A post can be at most 20000 characters long.");
  if (auto ref = body.optionalString("verseRef")) {
    *ref = trim(*ref);
    if (ref->size() > kMaxVerseRef) throw badRequest("A verse reference can be at most 100 characters long.");
    if (!ref->empty()) f.verseRef = *ref;
  }
  for (const auto& t : body.stringList("tags", false)) {
    std::string tag = trim(t);
    if (tag.empty()) continue;
    if (tag.size() > kMaxTag) throw badRequest("A tag can be at most 60 characters long.");
    f.tags.push_back(std::move(tag));
  }
  if (f.tags.size() > kMaxTags) throw badRequest("A post can have at most 30 tags.");
  const auto* deck = body.raw("deck");
  if (deck && !deck->is_object()) throw badRequest("The field 'deck' must be a notation deck or null.");

  if (f.kind == "Post") {
    if (f.body.empty()) throw badRequest("Please write something before sharing.");
    f.verseRef.reset();
  } else if (f.kind == "FavouriteVerse") {
    if (!f.verseRef) throw badRequest("Please enter the verse reference.");
    if (f.body.empty()) throw badRequest("Please write a reflection on the verse.");
  } else {
    if (f.title.empty()) throw badRequest("Please give the notation deck post a title.");
    if (!deck) throw badRequest("Please choose a notation deck to share.");
    const auto slides = deck->find("slides");
    if (!deck->contains("title") || slides == deck->end() || !slides->is_array())
      throw badRequest("The notation deck must have a title and a list of slides.");
    if (f.visibility == "Public" && hasImageBackground(*deck))
      throw badRequest(
          "Public notation decks cannot include image or data URL slide backgrounds yet. Choose Only me or use a "
          "preset/solid background.");
    f.verseRef.reset();
  }
  if (f.kind == "NotationDeck") f.deck = deck->dump();
  return f;
}

HttpResponse feed(AppContext& ctx, const HttpRequest& req, const User& user) {
  const std::string which = req.queryValue("feed").value_or("everyone");
  if (which != "everyone" && which != "mine") throw badRequest("The feed must be everyone or mine.");
  std::int64_t take = 30;
  if (auto t = req.queryValue("take")) {
    try {
      std::size_t used = 0;
      take = std::stoll(*t, &used);
      if (used != t->size()) throw std::invalid_argument("take");
    } catch (const std::exception&) {
      throw badRequest("The query value 'take' must be a whole number.");
    }
    if (take < 1 || take > kMaxTake) throw badRequest("The query value 'take' must be between 1 and 100.");
  }
  // Paging cursor: the id of the last post already shown; older posts follow.
  std::optional<std::int64_t> beforeRow;
  if (auto before = req.queryValue("before"); before && !before->empty()) {
    auto st = ctx.db.prepare("SELECT rowid FROM community_posts WHERE id = ?1");
    st.bind(1, *before);
    if (!st.step()) throw badRequest("The paging cursor 'before' does not name a post.");
    beforeRow = st.integer(0);
  }
  std::string sql = kPostSelect;
  sql += which == "mine"
             ? "WHERE p.author_id = ?1 "
             : "WHERE p.visibility = 'Public' AND NOT EXISTS "
               "(SELECT 1 FROM post_reports r WHERE r.post_id = p.id AND r.reporter_id = ?1) ";
  if (beforeRow) sql += "AND p.rowid < ?3 ";
  sql += "ORDER BY p.rowid DESC LIMIT ?2";
  auto st = ctx.db.prepare(sql);
  st.bind(1, user.id).bind(2, take);
  if (beforeRow) st.bind(3, *beforeRow);
  auto list = nlohmann::json::array();
  while (st.step()) list.push_back(postJson(st, user));
  return jsonResponse(200, list);
}

HttpResponse create(AppContext& ctx, const HttpRequest& req, const User& user) {
  const auto f = readFields(JsonBody::parse(req));
  const std::string id = newUuid(), now = nowIso();
  ctx.db
      .prepare(
          "INSERT INTO community_posts (id, author_id, kind, visibility, title, body, verse_ref, tags, deck, "
          "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)")
      .bindAll(id, user.id, f.kind, f.visibility, f.title, f.body, f.verseRef, nlohmann::json(f.tags).dump(), f.deck,
               now)
      .run();
  return jsonResponse(201, loadPost(ctx, user, id));
}

HttpResponse update(AppContext& ctx, const HttpRequest& req, const User& user, const std::string& id) {
  const auto post = requireVisiblePost(ctx, user, id);
  if (post.authorId != user.id) throw forbidden("Only the author can edit this post.");
  const auto f = readFields(JsonBody::parse(req));
  ctx.db
      .prepare(
          "UPDATE community_posts SET kind = ?1, visibility = ?2, title = ?3, body = ?4, verse_ref = ?5, tags = ?6, "
          "deck = ?7, updated_at = ?8 WHERE id = ?9")
      .bindAll(f.kind, f.visibility, f.title, f.body, f.verseRef, nlohmann::json(f.tags).dump(), f.deck, nowIso(), id)
      .run();
  return jsonResponse(200, loadPost(ctx, user, id));
}

HttpResponse report(AppContext& ctx, const HttpRequest& req, const User& user, const std::string& id) {
  const auto post = requireVisiblePost(ctx, user, id);
  auto reason = JsonBody::parse(req).optionalString("reason");
  if (reason && reason->size() > kMaxReason) throw badRequest("A report reason can be at most 1000 characters long.");
  if (post.authorId == user.id) throw badRequest("You cannot report your own post.");
  ctx.db
      .prepare(
          "INSERT INTO post_reports (post_id, reporter_id, reason, created_at) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT (post_id, reporter_id) DO UPDATE SET reason = excluded.reason")
      .bindAll(id, user.id, reason, nowIso())
      .run();
  return noContent();
}

}  // namespace

namespace api {

Answer communityFeed(const Call& call) { return feed(call.ctx, call.request, call.user()); }

Answer createPost(const Call& call) { return create(call.ctx, call.request, call.user()); }

Answer updatePost(const Call& call) { return update(call.ctx, call.request, call.user(), call.param("id")); }

Answer deletePost(const Call& call) {
  const std::string& id = call.param("id");
  const auto post = requireVisiblePost(call.ctx, call.user(), id);
  if (post.authorId != call.user().id) throw forbidden("Only the author can delete this post.");
  call.ctx.db.prepare("DELETE FROM community_posts WHERE id = ?1").bindAll(id).run();
  return noContent();
}

Answer reportPost(const Call& call) { return report(call.ctx, call.request, call.user(), call.param("id")); }

}  // namespace api

}  // namespace orlavex::server
