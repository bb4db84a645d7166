// The application behind the network layer: settings, databases, token signer
// and hub, plus the REST router. Everything that writes runs on one strand, so
// the writing connection and the hub's groups are never touched concurrently;
// requests that only read run on any thread through handleRead(), each on a
// read-only connection of its own.
// The one slow step, password hashing, is handed to `offload` so that a
// sign-in does not hold up every other request.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "accounts.hpp"
#include "http_types.hpp"
#include "hub.hpp"
#include "errors.hpp"
#include "routes.hpp"
#include "settings.hpp"
#include "sign_in_throttle.hpp"
#include "storage.hpp"
#include "tokens.hpp"

namespace orlavex::server {

// Runs `work` away from the application strand, then `then` back on it.
using Offload = std::function<void(std::function<void()> work, std::function<void()> then)>;

struct AppContext {
  Settings settings;
  Database db;
  std::unique_ptr<Database> bibleDb;  // set when the Bible texts live in a file of their own
  TokenSigner signer;
  Hub hub;
  // The network layer replaces this with a small thread pool; alone, the work runs in place.
  Offload offload = [](std::function<void()> work, std::function<void()> then) {
    work();
    then();
  };
  // Password checks handed to `offload` and not finished yet (bounded by the settings).
  int pendingPasswordChecks = 0;
  SignInThrottle signInThrottle;
  // New accounts per client address: every registration attempt that gets as
  // far as the password counts (the throttle's "failures").
  SignInThrottle registrationThrottle;
  // Checked against when the e-mail address is unknown, so that a wrong
  // address costs the same time as a wrong password.
  std::string dummyPasswordHash;

  explicit AppContext(Settings s);
  Database& verses() { return bibleDb ? *bibleDb : db; }
};

// Turns what a handler throws into the answer the client reads.
HttpResponse guarded(const std::function<HttpResponse()>& handler);

// The answer when too many password checks wait: refused at once rather than queued for ever.
ApiError serverBusy();
inline bool passwordQueueFull(const AppContext& ctx) {
  return ctx.pendingPasswordChecks >= ctx.settings.maxPendingPasswordChecks;
}

// Runs `work` (which must not touch the context) through ctx.offload, then
// answers `done` with `finish(result)` on the strand. Anything either throws
// becomes the usual error answer. Throws serverBusy() when the queue is full.
template <typename T>
void offloadThen(AppContext& ctx, std::function<T()> work, std::function<HttpResponse(T&)> finish, Respond done) {
  struct Outcome {
    T value{};
    std::exception_ptr error;
  };
  if (passwordQueueFull(ctx)) throw serverBusy();
  ++ctx.pendingPasswordChecks;
  auto outcome = std::make_shared<Outcome>();
  ctx.offload(
      [outcome, work = std::move(work)] {
        try {
          outcome->value = work();
        } catch (...) {
          outcome->error = std::current_exception();
        }
      },
      [&ctx, outcome, finish = std::move(finish), done = std::move(done)] {
        --ctx.pendingPasswordChecks;
        done(guarded([&] {
          if (outcome->error) std::rethrow_exception(outcome->error);
          return finish(outcome->value);
        }));
      });
}

// What one connection remembers between its requests: the last bearer token
// whose signature checked out, with its claims. A client sends the same token
// on every request of a kept-alive connection, and checking the signature is
// a good part of what a short request costs. Only the signature check is
// spared: expiry, the user, their session version and the session itself are
// checked on every request, so signing out or revoking a session still
// refuses the very next request.
struct ConnectionMemory {
  std::string token;
  AccessClaims claims;
};

// The token's claims when its signature checks out and it has not expired,
// remembered in `memory` (when given) for the connection's next request.
std::optional<AccessClaims> verifiedClaims(AppContext& ctx, const std::string& token, ConnectionMemory* memory);

// The signed-in caller of a request: a valid bearer token whose user exists,
// is active, still has the session version the token was issued for, and
// whose session has not been ended.
User authenticate(AppContext& ctx, const HttpRequest& request);
std::optional<User> userForAccessToken(AppContext& ctx, const std::string& token);
// The same for claims whose signature was checked already.
std::optional<User> userForClaims(AppContext& ctx, const AccessClaims& claims);
std::string bearerToken(const HttpRequest& request);

class App {
 public:
  explicit App(Settings settings);
  // Answers REST calls under /api/, the hub's negotiate call and /bible/
  // passages through `done`, at once or after offloaded work; the caller
  // keeps `request` alive until `done` has been called.
  void handle(const HttpRequest& request, Respond done);
  // handle() for a route whose policy is readOnly, callable from any thread
  // beside the strand: the request's statements run on borrowed readers.
  void handleRead(const HttpRequest& request, Respond done);
  // True for paths that handle() answers (everything else is static content or the hub socket).
  static bool handles(const HttpRequest& request);
  // The route's policy for a request line, before its body is read. A method
  // and path no route takes is not found (handle() answers it 404 or 405 and
  // needs no body for that). maxBodyBytes never exceeds the server's own limit.
  RoutePolicy policyFor(std::string_view method, std::string_view target) const;
  // The same for a request whose target was parsed already.
  RoutePolicy policyFor(const HttpRequest& request) const;
  AppContext& context() { return *ctx_; }
  Hub& hub() { return ctx_->hub; }

 private:
  std::unique_ptr<AppContext> ctx_;
  RouteTable routes_;
};

// The signed-in caller, who must be an Admin.
User requireAdmin(AppContext& ctx, const HttpRequest& request);

// A passage in the Bible-text service's format (bible.cpp).
HttpResponse handleBible(AppContext& ctx, const HttpRequest& req, const std::string& passage);
// Word search over the whole Bible: ?query=words&translation=KJV.
HttpResponse handleBibleSearch(AppContext& ctx, const HttpRequest& req);

// Every REST route of the server (api_routes.cpp).
void registerApiRoutes(RouteTable& table);

}  // namespace orlavex::server
