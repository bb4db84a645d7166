// The application behind the network layer: settings, database, token signer
// and hub, plus the REST router. Everything here runs on one strand, so the
// database connection and the hub's groups are never touched concurrently.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "accounts.hpp"
#include "http_types.hpp"
#include "hub.hpp"
#include "settings.hpp"
#include "storage.hpp"
#include "tokens.hpp"

namespace orlavex::server {

struct AppContext {
  Settings settings;
  Database db;
  TokenSigner signer;
  Hub hub;

  explicit AppContext(Settings s);
};

// The signed-in caller of a request: a valid bearer token whose user exists,
// is active and still has the session version the token was issued for.
User authenticate(AppContext& ctx, const HttpRequest& request);
std::optional<User> userForAccessToken(AppContext& ctx, const std::string& token);
std::string bearerToken(const HttpRequest& request);

class App {
 public:
  explicit App(Settings settings);
  // Answers REST calls under /api/, the hub's negotiate call and /bible/ passages.
  HttpResponse handle(const HttpRequest& request);
  // True for paths that handle() answers (everything else is static content or the hub socket).
  static bool handles(const HttpRequest& request);
  AppContext& context() { return *ctx_; }
  Hub& hub() { return ctx_->hub; }

 private:
  std::unique_ptr<AppContext> ctx_;
};

// Resource handlers; `rest` is the path after the resource's own segment.
HttpResponse handleAuth(AppContext& ctx, const HttpRequest& req, const std::vector<std::string>& rest);
HttpResponse handleUsers(AppContext& ctx, const HttpRequest& req, const std::vector<std::string>& rest);
HttpResponse handleNotes(AppContext& ctx, const HttpRequest& req, const std::vector<std::string>& rest);
HttpResponse handlePlans(AppContext& ctx, const HttpRequest& req, const std::vector<std::string>& rest);
HttpResponse handleCommunity(AppContext& ctx, const HttpRequest& req, const std::vector<std::string>& rest);
HttpResponse handleAdmin(AppContext& ctx, const HttpRequest& req, const std::vector<std::string>& rest);
HttpResponse handleBible(AppContext& ctx, const HttpRequest& req, const std::string& passage);

}  // namespace orlavex::server
