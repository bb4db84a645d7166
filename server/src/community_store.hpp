// Community posts as stored: every SQL statement about posts and reports
// lives here. A deck post keeps its whole deck and, beside it, the summary its
// feed card shows, so a feed reads small summaries and never a deck.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage.hpp"

namespace orlavex::server {

struct Post {
  std::string id;
  std::string authorId;
  std::string kind;
  std::string visibility;
  std::string title;
  std::string body;
  std::optional<std::string> verseRef;
  std::vector<std::string> tags;
  std::optional<std::string> deck;         // the stored deck's JSON text
  std::optional<std::string> deckSummary;  // its card summary's JSON text
  std::string createdAt;
  std::string updatedAt;
  std::string authorDisplayName;  // read only
  std::int64_t row = 0;           // read only: the order of insertion, by which feeds page
};

// A post the viewer may see (a public one or their own), without its deck.
std::optional<Post> findVisiblePost(Database& db, const std::string& id, const std::string& viewerId);
// The stored deck of a post, when it has one.
std::optional<std::string> postDeck(Database& db, const std::string& id);

struct FeedQuery {
  bool mine = false;         // the viewer's own posts, else everyone's public ones not reported by the viewer
  std::int64_t take = 30;
  std::optional<std::int64_t> beforeRow;
};
// The position of a post the viewer may see, for paging; absent for unknown
// and for invisible posts alike.
std::optional<std::int64_t> visiblePostRow(Database& db, const std::string& id, const std::string& viewerId);
std::vector<Post> feedPosts(Database& db, const std::string& viewerId, const FeedQuery& query);

std::int64_t postCount(Database& db, const std::string& authorId);
void insertPost(Database& db, const Post& post);
void updatePost(Database& db, const Post& post);
void deletePost(Database& db, const std::string& id);
// Records (or replaces) the viewer's report of a post.
void reportPost(Database& db, const std::string& postId, const std::string& reporterId,
                const std::optional<std::string>& reason, const std::string& at);

// Makes the card summaries that files written before summaries lack.
void fillMissingDeckSummaries(Database& db);

// The post as a client reads it. `deck` is null unless `withDeck` (the whole
// post fetched on its own); deck posts carry `deckSummary` for the card.
nlohmann::json postJson(const Post& post, const std::string& viewerId, bool withDeck);

}  // namespace orlavex::server
