// Owning handles for hiredis connections and replies, shared by the hub's
// backplane, the hub's shared connection counts and the shared sign-in counts
// so each frees them the same way, and the one connection type those counts
// send their short commands through.
#pragma once

#include <hiredis/hiredis.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlavex::server::redis {

struct ContextCloser {
  void operator()(redisContext* c) const { redisFree(c); }
};
using Context = std::unique_ptr<redisContext, ContextCloser>;

struct ReplyFreer {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFreer>;

// Short commands sent from the application strand: every answer is awaited at
// most `timeout`, a broken connection is made once more, and after Redis
// failed to answer it is left alone for `retryDelay`, so an outage costs each
// caller nothing more than a null reply meanwhile.
class CommandConnection {
 public:
  CommandConnection(std::string host, int port, timeval timeout, std::chrono::steady_clock::duration retryDelay)
      : host_(std::move(host)), port_(port), timeout_(timeout), retryDelay_(retryDelay) {}

  // False when Redis cannot be reached now.
  bool connect() {
    std::lock_guard lock(mutex_);
    return reconnect();
  }

  // One command; null when Redis did not answer.
  Reply run(const char* const* argv, std::size_t argc) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now < retryAt_) return nullptr;
    std::vector<std::size_t> lengths(argc);
    for (std::size_t i = 0; i < argc; ++i) lengths[i] = std::char_traits<char>::length(argv[i]);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!context_ && !reconnect()) break;
      Reply reply(static_cast<redisReply*>(
          redisCommandArgv(context_.get(), static_cast<int>(argc), const_cast<const char**>(argv), lengths.data())));
      if (reply) return reply;
      context_.reset();
    }
    retryAt_ = now + retryDelay_;
    return nullptr;
  }

 private:
  bool reconnect() {
    context_.reset(redisConnectWithTimeout(host_.c_str(), port_, timeout_));
    if (!context_ || context_->err) {
      context_.reset();
      return false;
    }
    redisSetTimeout(context_.get(), timeout_);
    return true;
  }

  std::string host_;
  int port_;
  timeval timeout_;
  std::chrono::steady_clock::duration retryDelay_;
  std::mutex mutex_;
  Context context_;
  std::chrono::steady_clock::time_point retryAt_{};
};

}  // namespace orlavex::server::redis
