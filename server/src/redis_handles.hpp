// Owning handles for hiredis connections and replies, shared by the hub's
// backplane and the shared sign-in counts so each frees them the same way.
#pragma once

#include <hiredis/hiredis.h>

#include <memory>

namespace orlavex::server::redis {

struct ContextCloser {
  void operator()(redisContext* c) const { redisFree(c); }
};
using Context = std::unique_ptr<redisContext, ContextCloser>;

struct ReplyFreer {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFreer>;

}  // namespace orlavex::server::redis
