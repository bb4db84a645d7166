// Accounts: registration, sign-in, token refresh with rotation, sign-out,
// password change, and the signed-in user's own profile.
#include <nlohmann/json.hpp>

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

HttpResponse registerAccount(AppContext& ctx, const HttpRequest& req) {
  const auto body = JsonBody::parse(req);
  const std::string email = trim(body.requiredString("email"));
  const std::string password = body.requiredString("password");
  const std::string displayName = displayNameFrom(body);
  if (email.size() > kMaxEmail || !looksLikeEmail(email)) throw badRequest("Please enter a valid e-mail address.");
  if (password.size() > kMaxPassword || !passwordMeetsRule(password)) throw badRequest(kPasswordRule);
  if (findUserByEmail(ctx.db, email)) throw conflict("An account with this e-mail address already exists.");

  User user;
  user.id = newUuid();
  user.email = email;
  user.displayName = displayName;
  user.passwordHash = hashPassword(password);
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
    if (e.isConstraint()) throw conflict("An account with this e-mail address already exists.");
    throw;
  }
  auto response = authResponse(ctx, user);
  tx.commit();
  return jsonResponse(200, response);
}

HttpResponse login(AppContext& ctx, const HttpRequest& req) {
  const auto body = JsonBody::parse(req);
  const std::string email = trim(body.requiredString("email"));
  const std::string password = body.requiredString("password");
  auto user = findUserByEmail(ctx.db, email);
  if (!user || password.size() > kMaxPassword || !verifyPassword(user->passwordHash, password))
    throw unauthorized("The e-mail address or password is incorrect.");
  if (!user->isActive)
    throw forbidden("This account has been deactivated. Please contact your administrator.");
  recordLogin(ctx, *user);
  return jsonResponse(200, authResponse(ctx, *user));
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

HttpResponse logout(AppContext& ctx, const HttpRequest& req) {
  JsonBody::parse(req);  // the client sends an empty object; anything else must still be JSON
  const User user = authenticate(ctx, req);
  endAllSessions(ctx.db, user.id);
  return noContent();
}

HttpResponse changePassword(AppContext& ctx, const HttpRequest& req) {
  const User user = authenticate(ctx, req);
  const auto body = JsonBody::parse(req);
  const std::string current = body.requiredString("currentPassword");
  const std::string next = body.requiredString("newPassword");
  // 400 rather than 401: a wrong current password must not look like an expired session.
  if (current.size() > kMaxPassword || !verifyPassword(user.passwordHash, current))
    throw badRequest("The current password is incorrect.");
  if (next.size() > kMaxPassword || !passwordMeetsRule(next)) throw badRequest(kPasswordRule);
  Transaction tx(ctx.db);
  ctx.db.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2").bindAll(hashPassword(next), user.id).run();
  endAllSessions(ctx.db, user.id);
  tx.commit();
  return noContent();
}

}  // namespace

HttpResponse handleAuth(AppContext& ctx, const HttpRequest& req, const std::vector<std::string>& rest) {
  if (rest.size() != 1) throw notFound("There is nothing at this address.");
  const std::string& action = rest[0];
  if (action != "register" && action != "login" && action != "refresh" && action != "logout" &&
      action != "change-password")
    throw notFound("There is nothing at this address.");
  if (req.method != "POST") throw methodNotAllowed();
  if (action == "register") return registerAccount(ctx, req);
  if (action == "login") return login(ctx, req);
  if (action == "refresh") return refresh(ctx, req);
  if (action == "logout") return logout(ctx, req);
  return changePassword(ctx, req);
}

HttpResponse handleUsers(AppContext& ctx, const HttpRequest& req, const std::vector<std::string>& rest) {
  if (rest.size() != 1 || rest[0] != "me") throw notFound("There is nothing at this address.");
  User user = authenticate(ctx, req);
  if (req.method == "GET") return jsonResponse(200, userJson(user));
  if (req.method != "PUT") throw methodNotAllowed();
  const auto body = JsonBody::parse(req);
  user.displayName = displayNameFrom(body);
  ctx.db.prepare("UPDATE users SET display_name = ?1 WHERE id = ?2").bindAll(user.displayName, user.id).run();
  return jsonResponse(200, userJson(user));
}

}  // namespace orlavex::server
