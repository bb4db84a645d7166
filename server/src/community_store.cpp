/*
 * Keeps community posts and reports in the database and turns stored posts into the JSON sent to
 * clients. Visibility is part of the SQL of the single-post lookups and the feed, so a hidden post
 * looks just like a missing one. Those reads leave the deck out; it is fetched separately, and
 * postJson includes it only on request. Tags, decks and summaries are stored as JSON text. The
 * functions that write do not check who is asking, so callers must settle ownership first.
 */
#include "community_store.hpp"

#include "decks.hpp"

namespace orlavex::server {

namespace {

// Every column but the deck itself, which only the single-post read loads.
constexpr const char* kPostSelect =
    "SELECT p.id, p.author_id, p.kind, p.visibility, p.title, p.body, p.verse_ref, p.tags, p.deck_summary, "
    "p.created_at, p.updated_at, u.display_name, p.rowid FROM community_posts p JOIN users u ON u.id = p.author_id ";

// Reads columns by position, so the order must match kPostSelect exactly. The deck stays unset
// because that query does not select it.
Post rowToPost(const Statement& row) {
  Post p;
  p.id = row.text(0);
  p.authorId = row.text(1);
  p.kind = row.text(2);
  p.visibility = row.text(3);
  p.title = row.text(4);
  p.body = row.text(5);
  p.verseRef = row.optionalText(6);
  p.tags = storedTextList(row.text(7));
  p.deckSummary = row.optionalText(8);
  p.createdAt = row.text(9);
  p.updatedAt = row.text(10);
  p.authorDisplayName = row.text(11);
  p.row = row.integer(12);
  return p;
}

}  // namespace

std::optional<Post> findVisiblePost(Database& db, const std::string& id, const std::string& viewerId) {
  auto st = db.prepare(std::string(kPostSelect) + "WHERE p.id = ?1 AND (p.visibility = 'Public' OR p.author_id = ?2)");
  st.bindAll(id, viewerId);
  if (!st.step()) return std::nullopt;
  return rowToPost(st);
}

// Gives nothing both for an unknown id and for a post without a deck.
std::optional<std::string> postDeck(Database& db, const std::string& id) {
  auto st = db.prepare("SELECT deck FROM community_posts WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return st.optionalText(0);
}

std::optional<std::int64_t> visiblePostRow(Database& db, const std::string& id, const std::string& viewerId) {
  auto st = db.prepare("SELECT rowid FROM community_posts WHERE id = ?1 AND (visibility = 'Public' OR author_id = ?2)");
  st.bindAll(id, viewerId);
  if (!st.step()) return std::nullopt;
  return st.integer(0);
}

std::vector<Post> feedPosts(Database& db, const std::string& viewerId, const FeedQuery& q) {
  std::string sql = kPostSelect;
  // The author's own feed holds public and private posts alike. The shared feed leaves out posts
  // this viewer has reported, while other viewers still see them.
  sql += q.mine ? "WHERE p.author_id = ?1 "
                : "WHERE p.visibility = 'Public' AND NOT EXISTS "
                  "(SELECT 1 FROM post_reports r WHERE r.post_id = p.id AND r.reporter_id = ?1) ";
  // Strictly below, so the cursor post is not repeated: after row 40 the next page starts at 39 or
  // lower. The third parameter exists only with this clause, which is why its binding has the same
  // condition.
  if (q.beforeRow) sql += "AND p.rowid < ?3 ";
  sql += "ORDER BY p.rowid DESC LIMIT ?2";
  auto st = db.prepare(sql);
  st.bind(1, viewerId).bind(2, q.take);
  if (q.beforeRow) st.bind(3, *q.beforeRow);
  std::vector<Post> out;
  while (st.step()) out.push_back(rowToPost(st));
  return out;
}

// Counts public and private posts together.
std::int64_t postCount(Database& db, const std::string& authorId) {
  return queryInteger(db, "SELECT COUNT(*) FROM community_posts WHERE author_id = ?1", authorId);
}

void insertPost(Database& db, const Post& p) {
  db.prepare(
        "INSERT INTO community_posts (id, author_id, kind, visibility, title, body, verse_ref, tags, deck, "
        "deck_summary, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
      .bindAll(p.id, p.authorId, p.kind, p.visibility, p.title, p.body, p.verseRef, nlohmann::json(p.tags).dump(),
               p.deck, p.deckSummary, p.createdAt, p.updatedAt)
      .run();
}

// The id, author, creation time and row number stay as they are, so an edited post keeps its place
// in the feed. The deck is always overwritten: passing a post whose deck was never loaded would
// erase the stored one.
void updatePost(Database& db, const Post& p) {
  db.prepare(
        "UPDATE community_posts SET kind = ?1, visibility = ?2, title = ?3, body = ?4, verse_ref = ?5, tags = ?6, "
        "deck = ?7, deck_summary = ?8, updated_at = ?9 WHERE id = ?10")
      .bindAll(p.kind, p.visibility, p.title, p.body, p.verseRef, nlohmann::json(p.tags).dump(), p.deck,
               p.deckSummary, p.updatedAt, p.id)
      .run();
}

void deletePost(Database& db, const std::string& id) {
  db.prepare("DELETE FROM community_posts WHERE id = ?1").bindAll(id).run();
}

// Reporting again replaces the reason, even with none, but keeps the time of the first report. The
// conflict clause needs a unique key on post and reporter.
void reportPost(Database& db, const std::string& postId, const std::string& reporterId,
                const std::optional<std::string>& reason, const std::string& at) {
  db.prepare(
        "INSERT INTO post_reports (post_id, reporter_id, reason, created_at) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (post_id, reporter_id) DO UPDATE SET reason = excluded.reason")
      .bindAll(postId, reporterId, reason, at)
      .run();
}

// Gathers all summaries first, so the read is finished before the updates begin. Running it again
// is harmless, because filled rows no longer match the query.
void fillMissingDeckSummaries(Database& db) {
  std::vector<std::pair<std::string, std::string>> filled;
  {
    auto st = db.prepare("SELECT id, deck FROM community_posts WHERE deck IS NOT NULL AND deck_summary IS NULL");
    while (st.step()) {
      const auto deck = nlohmann::json::parse(st.text(1), nullptr, false);
      // An unreadable deck is summarised as a null value. It still gets non-null text, so the row
      // is not picked up on every run.
      filled.emplace_back(st.text(0), decks::summaryOf(deck.is_discarded() ? nlohmann::json() : deck).dump());
    }
  }
  if (filled.empty()) return;
  Transaction tx(db);
  for (const auto& [id, summary] : filled)
    db.prepare("UPDATE community_posts SET deck_summary = ?1 WHERE id = ?2").bindAll(summary, id).run();
  tx.commit();
}

nlohmann::json postJson(const Post& p, const std::string& viewerId, bool withDeck) {
  nlohmann::json deck = nullptr, summary = nullptr;
  if (withDeck && p.deck) {
    deck = nlohmann::json::parse(*p.deck, nullptr, false);
    // Parsing without exceptions marks bad text as discarded, which is not valid JSON to send, so
    // null takes its place. One damaged deck or summary then does not spoil the answer.
    if (deck.is_discarded()) deck = nullptr;
  }
  if (p.deckSummary) {
    summary = nlohmann::json::parse(*p.deckSummary, nullptr, false);
    if (summary.is_discarded()) summary = nullptr;
  }
  return {{"id", p.id},
          {"authorId", p.authorId},
          {"kind", p.kind},
          {"visibility", p.visibility},
          {"title", p.title},
          {"body", p.body},
          {"verseRef", p.verseRef ? nlohmann::json(*p.verseRef) : nlohmann::json(nullptr)},
          {"tags", p.tags},
          {"deck", deck},
          {"deckSummary", summary},
          {"createdAt", p.createdAt},
          {"updatedAt", p.updatedAt},
          {"authorDisplayName", p.authorDisplayName},
          {"isMine", p.authorId == viewerId}};
}

}  // namespace orlavex::server
