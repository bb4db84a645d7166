#include "app.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "errors.hpp"
#include "sessions.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

std::string prepareDataDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create the data directory " + dir + ": " + ec.message());
  ::chmod(dir.c_str(), 0700);
  return dir;
}

Settings initialised(Settings s) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  if (s.dataDir.empty()) throw std::runtime_error("no data directory was given");
  prepareDataDir(s.dataDir);
  return s;
}

}  // namespace

AppContext::AppContext(Settings s)
    : settings(initialised(std::move(s))),
      db(settings.dataDir + "/orlavex-server.db"),
      bibleDb(settings.bibleDb.empty() ? nullptr : Database::openVerses(settings.bibleDb)),
      signer(loadOrCreateSigningSecret(settings.dataDir), static_cast<std::int64_t>(settings.accessTokenMinutes) * 60),
      hub(*this),
      signInThrottle({settings.signInFailuresPerAccount, settings.signInFailuresPerAddress,
                      std::chrono::minutes(settings.signInWindowMinutes)}),
      dummyPasswordHash(hashPassword(randomToken(24))) {
  ensureSessionSchema(db);
  // The administrator is named on the server's own machine, never claimed over the network.
  if (!settings.adminEmail.empty()) promoteToAdmin(db, settings.adminEmail);
}

ApiError serverBusy() {
  return ApiError(503, "Server busy", "The server is busy right now. Please try again in a moment.", 1);
}

std::string bearerToken(const HttpRequest& request) {
  const auto* auth = request.header("authorization");
  if (!auth || auth->size() < 7 || toLower(auth->substr(0, 7)) != "bearer ") return {};
  return trim(auth->substr(7));
}

std::optional<User> userForAccessToken(AppContext& ctx, const std::string& token) {
  const auto claims = ctx.signer.verify(token);
  if (!claims) return std::nullopt;
  auto user = findUserById(ctx.db, claims->userId);
  if (!user || !user->isActive || user->sessionVersion != claims->sessionVersion) return std::nullopt;
  if (!sessionIsOpen(ctx.db, claims->sessionId, user->id)) return std::nullopt;
  return user;
}

User authenticate(AppContext& ctx, const HttpRequest& request) {
  const std::string token = bearerToken(request);
  if (token.empty()) throw unauthorized();
  auto user = userForAccessToken(ctx, token);
  if (!user) throw unauthorized("Your session has expired. Please sign in again.");
  return *user;
}

User requireAdmin(AppContext& ctx, const HttpRequest& request) {
  User caller = authenticate(ctx, request);
  if (caller.role != "Admin") throw forbidden("Only administrators can do this.");
  return caller;
}

HttpResponse guarded(const std::function<HttpResponse()>& handler) {
  try {
    return handler();
  } catch (const ApiError& e) {
    return errorResponse(e);
  } catch (const StorageError& e) {
    std::cerr << "orlavex-server: database error: " << e.what() << "\n";
    return errorResponse(500, "Server error", "The server could not complete the request. Please try again.");
  } catch (const std::exception& e) {
    std::cerr << "orlavex-server: internal error: " << e.what() << "\n";
    return errorResponse(500, "Server error", "The server could not complete the request. Please try again.");
  }
}

App::App(Settings settings) : ctx_(std::make_unique<AppContext>(std::move(settings))) {}

bool App::handles(const HttpRequest& r) {
  if (r.segments.empty()) return false;
  if (r.segments[0] == "api" || r.segments[0] == "bible") return true;
  return r.segments.size() == 3 && r.segments[0] == "hubs" && r.segments[1] == "collaboration" &&
         r.segments[2] == "negotiate";
}

void App::handle(const HttpRequest& request, Respond done) {
  const auto& seg = request.segments;
  AppContext& ctx = *ctx_;
  // The two asynchronous handlers either throw before answering or, once
  // they return, answer through `done` themselves (now or later).
  bool answered = false;
  HttpResponse immediate = guarded([&]() -> HttpResponse {
    if (seg.size() >= 2 && seg[0] == "api") {
      const std::vector<std::string> rest(seg.begin() + 2, seg.end());
      const std::string& resource = seg[1];
      if (resource == "auth") {
        handleAuth(ctx, request, rest, done);
        answered = true;
        return {};
      }
      if (resource == "admin") {
        handleAdmin(ctx, request, rest, done);
        answered = true;
        return {};
      }
      if (resource == "users") return handleUsers(ctx, request, rest);
      if (resource == "notes") return handleNotes(ctx, request, rest);
      if (resource == "plans") return handlePlans(ctx, request, rest);
      if (resource == "community") return handleCommunity(ctx, request, rest);
    } else if (seg.size() == 2 && seg[0] == "bible") {
      return handleBible(ctx, request, seg[1]);
    } else if (seg.size() == 3 && seg[0] == "hubs" && seg[2] == "negotiate") {
      if (request.method != "POST") throw ApiError(405, "Method not allowed", "Negotiation is a POST request.");
      const User user = authenticate(ctx, request);
      return jsonResponse(200, ctx.hub.negotiate(user));
    }
    throw notFound("There is nothing at this address.");
  });
  if (!answered) done(std::move(immediate));
}

}  // namespace orlavex::server
