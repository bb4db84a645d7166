// Accounts: registration, sign-in, token refresh with rotation, sign-out,
// password change, and the signed-in user's own profile.
#include <nlohmann/json.hpp>

#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

constexpr std::size_t kMaxDisplayName = 100;
constexpr std::size_t kMaxEmail = 254;
constexpr std::size_t kMaxPassword = 1024;
const char* const kPasswordRule = "Password must be at least 8 characters and contain uppercase, lowercase, and a digit.";

bool looksLikeEmail(const std::string& e) {
  const auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  const auto dot = e.find('.', at + 2);
  if (dot == std::string::npos || dot + 1 >= e.size()) return false;
  for (unsigned char c : e)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

std::string displayNameFrom(const JsonBody& body) {
  std::string name = trim(body.requiredString("displayName"));
  if (name.empty()) throw badRequest("Please enter a display name.");
  if (name.size() > kMaxDisplayName) throw badRequest("The display name can be at most 100 characters long.");
  return name;
}

// Issues an access token and a fresh refresh token (stored only as a digest).
nlohmann::json authResponse(AppContext& ctx, const User& user) {
  const std::string refresh = randomToken(32);
  const std::int64_t expires = nowSeconds() + static_cast<std::int64_t>(ctx.settings.refreshTokenDays) * 86400;
  ctx.db
      .prepare(
          "INSERT INTO refresh_tokens (token_hash, user_id, session_version, expires_at, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5)")
      .bindAll(digestHex(refresh), user.id, user.sessionVersion, expires, nowIso())
      .run();
  return {{"accessToken", ctx.signer.issue(user.id, user.sessionVersion, user.role)},
          {"refreshToken", refresh},
          {"expiresIn", ctx.signer.lifetimeSeconds()},
          {"user", userJson(user)}};
}

void recordLogin(AppContext& ctx, User& user) {
  user.lastLoginAt = nowIso();
  ctx.db.prepare("UPDATE users SET last_login_at = ?1 WHERE id = ?2").bindAll(*user.lastLoginAt, user.id).run();
}

const char* const kWrongCredentials = "The e-mail address or password is incorrect.";

void registerAccount(AppContext& ctx, const HttpRequest& req, const Respond& done) {
  const auto body = JsonBody::parse(req);
  const std::string email = trim(body.requiredString("email"));
  const std::string password = body.requiredString("password");
  const std::string displayName = displayNameFrom(body);
  if (email.size() > kMaxEmail || !looksLikeEmail(email)) throw badRequest("Please enter a valid e-mail address.");
  if (password.size() > kMaxPassword || !passwordMeetsRule(password)) throw badRequest(kPasswordRule);
  if (findUserByEmail(ctx.db, email)) throw conflict("An account with this e-mail address already exists.");

  offloadThen<std::string>(
      ctx, [password] { return hashPassword(password); },
      [&ctx, email, displayName](std::string& passwordHash) {
        User user;
        user.id = newUuid();
        user.email = email;
        user.displayName = displayName;
        user.passwordHash = passwordHash;
        user.createdAt = nowIso();
        user.lastLoginAt = user.createdAt;

        Transaction tx(ctx.db);
        // The first account of an empty server administers it.
        auto count = ctx.db.prepare("SELECT COUNT(*) FROM users");
        count.step();
        user.role = count.integer(0) == 0 ? "Admin" : "Member";
        try {
          ctx.db
              .prepare(
                  "INSERT INTO users (id, email, display_name, password_hash, role, created_at, last_login_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
              .bindAll(user.id, user.email, user.displayName, user.passwordHash, user.role, user.createdAt,
                       *user.lastLoginAt)
              .run();
        } catch (const StorageError& e) {
          // Also the answer when the same address registered while this password was hashed.
          if (e.isConstraint()) throw conflict("An account with this e-mail address already exists.");
          throw;
        }
        auto response = authResponse(ctx, user);
        tx.commit();
        return jsonResponse(200, response);
      },
      done);
}

void login(AppContext& ctx, const HttpRequest& req, const Respond& done) {
  const auto body = JsonBody::parse(req);
  const std::string email = trim(body.requiredString("email"));
  const std::string password = body.requiredString("password");
  const auto found = findUserByEmail(ctx.db, email);
  if (!found || password.size() > kMaxPassword) throw unauthorized(kWrongCredentials);
  const std::string userId = found->id;
  const std::string checkedHash = found->passwordHash;
  offloadThen<bool>(
      ctx, [checkedHash, password] { return verifyPassword(checkedHash, password); },
      [&ctx, userId, checkedHash](bool& matches) {
        // The account is read again: it may have changed while the password was checked.
        auto user = findUserById(ctx.db, userId);
        if (!matches || !user || user->passwordHash != checkedHash) throw unauthorized(kWrongCredentials);
        if (!user->isActive) throw forbidden("This account has been deactivated. Please contact your administrator.");
        recordLogin(ctx, *user);
        return jsonResponse(200, authResponse(ctx, *user));
      },
      done);
}

HttpResponse refresh(AppContext& ctx, const HttpRequest& req) {
  const auto body = JsonBody::parse(req);
  const auto token = body.optionalString("refreshToken");
  if (!token || token->empty()) throw unauthorized("No active session available. Please sign in.");
  const auto expired = unauthorized("Your session has expired. Please sign in again.");

  Transaction tx(ctx.db);
  auto st = ctx.db.prepare(
      "SELECT user_id, session_version, expires_at, used FROM refresh_tokens WHERE token_hash = ?1");
  st.bind(1, digestHex(*token));
  if (!st.step()) throw expired;
  const std::string userId = st.text(0);
  const std::int64_t sessionVersion = st.integer(1);
  const bool usable = st.integer(2) >= nowSeconds() && st.integer(3) == 0;
  // A rotated token stays on record as used, so presenting it again is refused.
  if (!usable) throw expired;
  auto user = findUserById(ctx.db, userId);
  if (!user || !user->isActive || user->sessionVersion != sessionVersion) throw expired;
  ctx.db.prepare("UPDATE refresh_tokens SET used = 1 WHERE token_hash = ?1").bindAll(digestHex(*token)).run();
  ctx.db.prepare("DELETE FROM refresh_tokens WHERE user_id = ?1 AND expires_at < ?2").bindAll(userId, nowSeconds()).run();
  auto response = authResponse(ctx, *user);
  tx.commit();
  return jsonResponse(200, response);
}

// The client's one sign-out call serves both its "Sign out" and its "Sign out
// everywhere" buttons with the same request, and promises the latter revokes
// refresh tokens on every device, so it ends every session of the user.
HttpResponse logout(AppContext& ctx, const HttpRequest& req) {
  JsonBody::parse(req);  // the client sends an empty object; anything else must still be JSON
  const User user = authenticate(ctx, req);
  endAllSessions(ctx.db, user.id);
  ctx.hub.userSessionsEnded(user.id);
  return noContent();
}

struct PasswordChange {
  bool currentMatches = false;
  std::string newHash;  // set when the current password matched and the new one meets the rule
};

void changePassword(AppContext& ctx, const HttpRequest& req, const Respond& done) {
  const User user = authenticate(ctx, req);
  const auto body = JsonBody::parse(req);
  const std::string current = body.requiredString("currentPassword");
  const std::string next = body.requiredString("newPassword");
  // 400 rather than 401: a wrong current password must not look like an expired session.
  if (current.size() > kMaxPassword) throw badRequest("The current password is incorrect.");
  const std::string checkedHash = user.passwordHash;
  offloadThen<PasswordChange>(
      ctx,
      [checkedHash, current, next] {
        PasswordChange change;
        change.currentMatches = verifyPassword(checkedHash, current);
        if (change.currentMatches && next.size() <= kMaxPassword && passwordMeetsRule(next))
          change.newHash = hashPassword(next);
        return change;
      },
      // `req` outlives the answer (App::handle's contract).
      [&ctx, &req, checkedHash](PasswordChange& change) {
        const User user = authenticate(ctx, req);  // still signed in after the hashing
        if (!change.currentMatches) throw badRequest("The current password is incorrect.");
        if (change.newHash.empty()) throw badRequest(kPasswordRule);
        Transaction tx(ctx.db);
        ctx.db.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2 AND password_hash = ?3")
            .bindAll(change.newHash, user.id, checkedHash)
            .run();
        if (ctx.db.changes() == 0) throw badRequest("The current password is incorrect.");
        endAllSessions(ctx.db, user.id);
        tx.commit();
        ctx.hub.userSessionsEnded(user.id);
        return noContent();
      },
      done);
}

}  // namespace

namespace api {

Answer registerAccount(const Call& call) {
  server::registerAccount(call.ctx, call.request, call.respond);
  return Answer::later();
}

Answer login(const Call& call) {
  server::login(call.ctx, call.request, call.respond);
  return Answer::later();
}

Answer refresh(const Call& call) { return server::refresh(call.ctx, call.request); }

Answer logout(const Call& call) { return server::logout(call.ctx, call.request); }

Answer changePassword(const Call& call) {
  server::changePassword(call.ctx, call.request, call.respond);
  return Answer::later();
}

Answer getProfile(const Call& call) { return jsonResponse(200, userJson(call.user())); }

Answer updateProfile(const Call& call) {
  User user = call.user();
  const auto body = JsonBody::parse(call.request);
  user.displayName = displayNameFrom(body);
  call.ctx.db.prepare("UPDATE users SET display_name = ?1 WHERE id = ?2").bindAll(user.displayName, user.id).run();
  return jsonResponse(200, userJson(user));
}

}  // namespace api

}  // namespace orlavex::server
