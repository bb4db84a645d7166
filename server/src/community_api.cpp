// The community feed: posts are Public (everyone's feed) or Private (only the
// author's). Only authors change their posts; others can report public ones.
// Feeds carry each deck's card summary; a single post (read on its own,
// created or updated) carries its whole deck. Someone else's private post reads as absent everywhere,
// including as a paging cursor.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "api_handlers.hpp"
#include "app.hpp"
#include "community_store.hpp"
#include "decks.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "list_answers.hpp"
#include "storage_quota.hpp"
#include "util.hpp"
#include "validation.hpp"

namespace orlavex::server {

namespace {

namespace check = validation;

// Posts read per batch of a feed page.
constexpr std::int64_t kFeedBatch = 10;

// Throws the same not-found error for a missing post and for someone else's private one, so
// callers cannot tell them apart. The post comes back without its deck, which has to be read
// separately.
Post requireVisiblePost(AppContext& ctx, const User& viewer, const std::string& id) {
  auto post = findVisiblePost(ctx.db, id, viewer.id);
  if (!post) throw notFound("This community post does not exist.");
  return *post;
}

// Reads the client's fields into `post` (everything but ids, author and times).
void readFields(const JsonBody& body, Post& post) {
  post.kind = body.requiredString("kind");
  if (post.kind != "Post" && post.kind != "FavouriteVerse" && post.kind != "NotationDeck")
    throw badRequest("The post kind must be Post, FavouriteVerse or NotationDeck.");
  post.visibility = body.requiredString("visibility");
  if (post.visibility != "Public" && post.visibility != "Private")
    throw badRequest("The visibility must be Public or Private.");
  // An absent title or body becomes empty text. An update therefore replaces the whole post, and a
  // client must send the fields it wants to keep.
  post.title = trim(body.optionalString("title").value_or(""));
  post.body = trim(body.optionalString("body").value_or(""));
  check::maxLength(post.title, check::kMaxTitle, "A title");
  check::maxLength(post.body, check::kMaxPostBody, "A post");
  // On an update the post still holds its stored values, so optional ones are cleared first;
  // otherwise a reference the client removed would survive.
  post.verseRef.reset();
  if (auto ref = body.optionalString("verseRef")) {
    *ref = trim(*ref);
    check::maxLength(*ref, check::kMaxPostVerseRef, "A verse reference");
    if (!ref->empty()) post.verseRef = *ref;
  }
  post.tags = check::tags(body.stringList("tags", false), "post");
  const auto* deck = body.raw("deck");
  if (deck && !deck->is_object()) throw badRequest("The field 'deck' must be a notation deck or null.");
  // Clearing both here means a post changed from NotationDeck to another kind keeps neither its
  // deck nor its summary.
  post.deck.reset();
  post.deckSummary.reset();

  if (post.kind == "Post") {
    if (post.body.empty()) throw badRequest("Please write something before sharing.");
    post.verseRef.reset();
  } else if (post.kind == "FavouriteVerse") {
    if (!post.verseRef) throw badRequest("Please enter the verse reference.");
    if (post.body.empty()) throw badRequest("Please write a reflection on the verse.");
  } else {
    if (post.title.empty()) throw badRequest("Please give the notation deck post a title.");
    if (!deck) throw badRequest("Please choose a notation deck to share.");
    // The JSON handed back by the check is stored, not the client's own value. The summary comes
    // from the same check, so the two are always replaced together.
    auto checked = decks::check(*deck, post.visibility == "Public");
    post.deck = std::move(checked.json);
    post.deckSummary = checked.summary.dump();
    post.verseRef.reset();
  }
}

// Returns the page size, or the default when the client gives none. Text that is no number and
// numbers too large for stoll both throw, and both end as a bad request.
std::int64_t feedTake(const HttpRequest& req) {
  const auto t = req.queryValue("take");
  if (!t) return check::kDefaultFeedTake;
  std::int64_t take = 0;
  try {
    std::size_t used = 0;
    take = std::stoll(*t, &used);
    // stoll stops at the first character it cannot use: for "12x" it reads 2 of 3 characters, so
    // the value is refused.
    if (used != t->size()) throw std::invalid_argument("take");
  } catch (const std::exception&) {
    throw badRequest("The query value 'take' must be a whole number.");
  }
  if (take < 1 || take > check::kMaxFeedTake)
    throw badRequest("The query value 'take' must be between 1 and " + std::to_string(check::kMaxFeedTake) + ".");
  return take;
}

}  // namespace

namespace api {

Answer communityFeed(const Call& call) {
  const User& user = call.user();
  const std::string which = call.request.queryValue("feed").value_or("everyone");
  if (which != "everyone" && which != "mine") throw badRequest("The feed must be everyone or mine.");
  FeedQuery query;
  query.mine = which == "mine";
  query.take = feedTake(call.request);
  // Paging cursor: the id of the last post already shown; older posts follow.
  if (auto before = call.request.queryValue("before"); before && !before->empty()) {
    // The id is turned into a row number once, and paging then compares row numbers. A hidden post
    // gives the same error as an unknown id.
    query.beforeRow = visiblePostRow(call.ctx.db, *before, user.id);
    if (!query.beforeRow) throw badRequest("The paging cursor 'before' does not name a post.");
  }
  // Posts carry long bodies: the page is written a few posts at a time, each
  // batch starting below the last post written.
  Database& db = call.ctx.db;
  struct Page {
    FeedQuery query;
    std::int64_t left = 0;
  };
  // Progress lives behind a shared pointer because the callback runs once per piece and must
  // continue where the last call stopped. The viewer's id is copied into the callback, while db is
  // held by reference and must outlive the answer.
  auto page = std::make_shared<Page>(Page{query, query.take});
  return streamedList(db, [&db, page, viewer = user.id](JsonWriter& w, const std::string& piece) {
    FeedQuery batch = page->query;
    // A take of 25 is read as batches of at most 10, 10 and 5.
    batch.take = std::min<std::int64_t>(page->left, kFeedBatch);
    const auto posts = feedPosts(db, viewer, batch);
    std::size_t written = 0;
    for (const auto& post : posts) {
      // With the replace handler, invalid UTF-8 in a stored post becomes a replacement character;
      // the default handler would throw in the middle of the list.
      w.raw(postJson(post, viewer, false).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      page->query.beforeRow = post.row;
      --page->left;
      ++written;
      // Tested after a post is written, so each call with posts left moves forward by at least
      // one. Posts read but not written are fetched again next time, since the cursor has not
      // passed them.
      if (piece.size() >= kListPieceBytes) break;
    }
    // A short batch written whole was the feed's end.
    if (written == posts.size() && static_cast<std::int64_t>(posts.size()) < batch.take) page->left = 0;
    return page->left > 0;
  });
}

Answer getPost(const Call& call) {
  Post post = requireVisiblePost(call.ctx, call.user(), call.param("id"));
  // postDeck does not look at visibility, so it must come after the visibility check above.
  post.deck = postDeck(call.ctx.db, post.id);
  return jsonResponse(200, postJson(post, call.user().id, true));
}

Answer createPost(const Call& call) {
  const User& user = call.user();
  Post post;
  readFields(JsonBody::parse(call.request), post);
  post.id = newUuid();
  post.authorId = user.id;
  post.authorDisplayName = user.displayName;
  post.createdAt = post.updatedAt = nowIso();
  // The fields are already checked, so a bad request never opens a transaction. The post count is
  // read inside it, together with the insert it limits.
  Transaction tx(call.ctx.db);
  check::withinQuota(postCount(call.ctx.db, user.id), check::kMaxPostsPerUser, "community posts");
  StorageQuota quota(call.ctx.db, user.id, call.ctx.settings.storagePerAccountBytes);
  insertPost(call.ctx.db, post);
  // Runs after the insert and before the commit: if it throws, the commit is never reached.
  quota.check();
  tx.commit();
  return jsonResponse(201, postJson(post, user.id, true));
}

Answer updatePost(const Call& call) {
  const User& user = call.user();
  Post post = requireVisiblePost(call.ctx, user, call.param("id"));
  // Someone else's public post is refused as forbidden here; their private post has already been
  // answered as not found.
  if (post.authorId != user.id) throw forbidden("Only the author can edit this post.");
  readFields(JsonBody::parse(call.request), post);
  post.updatedAt = nowIso();
  Transaction tx(call.ctx.db);
  StorageQuota quota(call.ctx.db, user.id, call.ctx.settings.storagePerAccountBytes);
  // The qualifier names the store's function, not this handler of the same name.
  server::updatePost(call.ctx.db, post);
  quota.check();
  tx.commit();
  return jsonResponse(200, postJson(post, user.id, true));
}

Answer deletePost(const Call& call) {
  const auto post = requireVisiblePost(call.ctx, call.user(), call.param("id"));
  if (post.authorId != call.user().id) throw forbidden("Only the author can delete this post.");
  server::deletePost(call.ctx.db, post.id);
  return noContent();
}

Answer reportPost(const Call& call) {
  const User& user = call.user();
  const auto post = requireVisiblePost(call.ctx, user, call.param("id"));
  auto reason = JsonBody::parse(call.request).optionalString("reason");
  if (reason) check::maxLength(*reason, check::kMaxReportReason, "A report reason");
  // A visible private post belongs to the viewer, so past this line the post is public and someone
  // else's.
  if (post.authorId == user.id) throw badRequest("You cannot report your own post.");
  Transaction tx(call.ctx.db);
  StorageQuota quota(call.ctx.db, user.id, call.ctx.settings.storagePerAccountBytes);
  server::reportPost(call.ctx.db, post.id, user.id, reason, nowIso());
  quota.check();
  tx.commit();
  return noContent();
}

}  // namespace api

}  // namespace orlavex::server
