// Accounts: registration, sign-in (throttled), token refresh with rotation
// inside sessions, sign-out of one session or of all, password change, and
// the signed-in user's own profile.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "account_rules.hpp"
#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "registration.hpp"
#include "sessions.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

const char* const kWrongCredentials = "The e-mail address or password is incorrect.";
const char* const kSpentTemporaryPassword =
    "This temporary password has already been used to sign in. Sign in with the password you chose, or ask your "
    "administrator for a new temporary password.";
const char* const kSessionExpired = "Your session has expired. Please sign in again.";
const char* const kRegistrationClosed =
    "This server is not taking new accounts. Ask your church's administrator to make one for you.";
const char* const kInvitationNeeded =
    "An invitation code is needed to create an account here. Ask your church's administrator for one.";
const char* const kInvitationWrong =
    "This invitation code is not valid. Check it with your church's administrator and try again.";

// A successful sign-in from an address makes it the account's own for this
// long: failed guesses from elsewhere never block it meanwhile.
constexpr std::int64_t kKnownAddressSeconds = 30LL * 86400;

std::int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string displayNameFrom(const JsonBody& body) {
  std::string name = trim(body.requiredString("displayName"));
  if (const auto problem = displayNameProblem(name)) throw badRequest(*problem);
  return name;
}

std::int64_t refreshExpiry(const AppContext& ctx) {
  return nowSeconds() + static_cast<std::int64_t>(ctx.settings.refreshTokenDays) * 86400;
}

nlohmann::json authBody(AppContext& ctx, const User& user, const std::string& sessionId,
                        const std::string& refreshToken) {
  return {{"accessToken", ctx.signer.issue(user.id, user.sessionVersion, user.role, sessionId)},
          {"refreshToken", refreshToken},
          {"expiresIn", ctx.signer.lifetimeSeconds()},
          {"user", userJson(user)}};
}

// Starts a session (a new family of refresh tokens) and answers with its first tokens.
nlohmann::json startSessionResponse(AppContext& ctx, const User& user) {
  const std::string refresh = randomToken(32);
  const std::string sessionId = startSession(ctx.db, user.id, user.sessionVersion, digestHex(refresh), refreshExpiry(ctx));
  return authBody(ctx, user, sessionId, refresh);
}

std::string waitText(int seconds) {
  if (seconds < 90) return std::to_string(seconds) + " seconds";
  return std::to_string((seconds + 59) / 60) + " minutes";
}

ApiError tooManyAttempts(int retryAfter) {
  return ApiError(429, "Too many attempts",
                  "Too many failed sign-in attempts. Please wait " + waitText(retryAfter) + " and try again.",
                  retryAfter);
}

ApiError tooManyRegistrations(int retryAfter) {
  return ApiError(429, "Too many attempts",
                  "Too many accounts were made from your network lately. Please wait " + waitText(retryAfter) +
                      " and try again.",
                  retryAfter);
}

bool knownAddress(AppContext& ctx, const std::string& userId, const std::string& address) {
  return isKnownSignInAddress(ctx.db, userId, address, nowSeconds() - kKnownAddressSeconds);
}

void rememberAddress(AppContext& ctx, const std::string& userId, const std::string& address) {
  const std::int64_t now = nowSeconds();
  rememberSignInAddress(ctx.db, userId, address, now, now - kKnownAddressSeconds);
}

// The e-mail address as typed, in its stored form; refused when it cannot be anyone's.
std::string emailFrom(const JsonBody& body) {
  const auto email = normaliseEmail(body.requiredString("email"));
  if (!email || !looksLikeEmail(*email)) throw badRequest("Please enter a valid e-mail address.");
  return *email;
}

void registerAccount(AppContext& ctx, const HttpRequest& req, const Respond& done) {
  const auto body = JsonBody::parse(req);
  const std::string email = emailFrom(body);
  const std::string password = body.requiredString("password");
  const std::string displayName = displayNameFrom(body);
  const auto typedCode = body.optionalString("invitationCode");
  if (const auto problem = passwordProblem(password)) throw badRequest(*problem);
  const RegistrationPolicy policy = readRegistration(ctx.db);
  if (policy.mode == RegistrationMode::Closed) throw forbidden(kRegistrationClosed);
  if (passwordQueueFull(ctx)) throw serverBusy();

  // Every attempt from here on counts against the address, whatever its
  // outcome: new accounts, guessed invitation codes and probed addresses alike.
  const std::string address = req.remoteAddress;
  const auto now = SignInThrottle::Clock::now;
  if (const int wait = ctx.registrationThrottle.begin("", address, false, now())) throw tooManyRegistrations(wait);
  try {
    if (policy.mode == RegistrationMode::Invitation) {
      if (!typedCode || trim(*typedCode).empty()) throw forbidden(kInvitationNeeded);
      if (!invitationCodeMatches(policy, *typedCode)) throw forbidden(kInvitationWrong);
    }
    if (findUserByEmail(ctx.db, email)) throw conflict("An account with this e-mail address already exists.");

    offloadThen<std::string>(
        ctx, [password] { return hashPassword(password); },
        [&ctx, email, displayName, address, now](std::string& passwordHash) {
          ctx.registrationThrottle.finish("", address, true, now());
          User user;
          user.id = newUuid();
          user.email = email;
          user.displayName = displayName;
          user.passwordHash = passwordHash;
          user.createdAt = nowIso();
          user.lastLoginAt = user.createdAt;
          // Only the address named on the server's command line administers it.
          user.role = email == ctx.settings.adminEmail ? "Admin" : "Member";

          Transaction tx(ctx.db);
          // Also the answer when the same address registered while this password was hashed.
          if (!insertUser(ctx.db, user)) throw conflict("An account with this e-mail address already exists.");
          rememberAddress(ctx, user.id, address);
          auto response = startSessionResponse(ctx, user);
          tx.commit();
          return jsonResponse(200, response);
        },
        done);
  } catch (...) {
    ctx.registrationThrottle.finish("", address, true, now());
    throw;
  }
}

void login(AppContext& ctx, const HttpRequest& req, const Respond& done) {
  const auto body = JsonBody::parse(req);
  const std::string typedEmail = body.requiredString("email");
  const std::string password = body.requiredString("password");
  const auto email = normaliseEmail(typedEmail);
  // No account can have such an address or password; nothing to guess at.
  if (!email || email->empty() || password.size() > 1024) throw unauthorized(kWrongCredentials);
  if (passwordQueueFull(ctx)) throw serverBusy();

  // An unknown address is checked against a dummy hash: the same work, the same time.
  const auto found = findUserByEmail(ctx.db, *email);
  const std::string address = req.remoteAddress;
  const std::string userId = found ? found->id : std::string();
  const bool known = knownAddress(ctx, userId, address);
  if (const int wait = ctx.signInThrottle.begin(*email, address, known, SignInThrottle::Clock::now()))
    throw tooManyAttempts(wait);
  const std::string checkedHash = found ? found->passwordHash : ctx.dummyPasswordHash;
  offloadThen<bool>(
      ctx, [checkedHash, password] { return verifyPassword(checkedHash, password); },
      [&ctx, userId, checkedHash, account = *email, address](bool& matches) {
        // The account is read again: it may have changed while the password was checked.
        auto user = userId.empty() ? std::nullopt : findUserById(ctx.db, userId);
        const bool correct = matches && user && user->passwordHash == checkedHash;
        // A temporary password opens one sign-in only; whoever else saw it cannot use it again.
        const bool spent = correct && user->passwordKind == PasswordKind::TemporarySpent;
        ctx.signInThrottle.finish(account, address, !correct || spent, SignInThrottle::Clock::now());
        if (!correct) throw unauthorized(kWrongCredentials);
        if (spent) throw unauthorized(kSpentTemporaryPassword);
        if (!user->isActive) throw forbidden("This account has been deactivated. Please contact your administrator.");
        user->lastLoginAt = nowIso();
        Transaction tx(ctx.db);
        recordLogin(ctx.db, user->id, *user->lastLoginAt);
        rememberAddress(ctx, user->id, address);
        auto response = startSessionResponse(ctx, *user);
        tx.commit();
        return jsonResponse(200, response);
      },
      done);
}

// Rotates the presented refresh token. Its successor is derived from it
// (TokenSigner::successorOf), so a token rotated moments ago by another tab
// of the same sign-in can be answered with the very same successor. Once
// that short grace has passed, a rotated token coming back means two parties
// hold the session's tokens: the whole session ends.
HttpResponse refresh(AppContext& ctx, const HttpRequest& req) {
  const auto body = JsonBody::parse(req);
  const auto token = body.optionalString("refreshToken");
  if (!token || token->empty()) throw unauthorized("No active session available. Please sign in.");

  Transaction tx(ctx.db);
  const auto stored = findRefreshToken(ctx.db, digestHex(*token));
  if (!stored) throw unauthorized(kSessionExpired);
  const std::int64_t now = nowMillis();
  auto user = findUserById(ctx.db, stored->userId);
  if (!user || !user->isActive || user->sessionVersion != stored->sessionVersion || stored->expiresAt < now / 1000)
    throw unauthorized(kSessionExpired);

  std::string current = *token;
  if (stored->rotatedAtMs) {
    if (now - *stored->rotatedAtMs >= static_cast<std::int64_t>(ctx.settings.refreshReuseGraceSeconds) * 1000) {
      endSession(ctx.db, stored->sessionId);
      tx.commit();
      ctx.hub.sessionEnded(stored->sessionId);
      throw unauthorized(kSessionExpired);
    }
    // Follow the successors to the session's current token (the other tab may have refreshed again).
    for (int step = 0;; ++step) {
      current = ctx.signer.successorOf(current);
      const auto next = findRefreshToken(ctx.db, digestHex(current));
      if (!next || next->sessionId != stored->sessionId || step > 16) throw unauthorized(kSessionExpired);
      if (!next->rotatedAtMs) break;
    }
    tx.commit();
    return jsonResponse(200, authBody(ctx, *user, stored->sessionId, current));
  }

  const std::string successor = ctx.signer.successorOf(*token);
  rotateRefreshToken(ctx.db, stored->sessionId, digestHex(*token), now, digestHex(successor), refreshExpiry(ctx));
  forgetExpiredTokens(ctx.db, stored->sessionId, now / 1000);
  tx.commit();
  return jsonResponse(200, authBody(ctx, *user, stored->sessionId, successor));
}

// Sign-out. By default it ends the caller's own session, named by the access
// token (even an expired one: its signature still proves it) or by the
// refresh token in the body, and answers 204 even when that session is
// already gone. With "everywhere": true it needs a valid access token and
// ends every session of the user.
HttpResponse logout(AppContext& ctx, const HttpRequest& req) {
  const auto body = JsonBody::parse(req);
  const bool everywhere = body.optionalBool("everywhere").value_or(false);
  const auto refreshToken = body.optionalString("refreshToken");
  if (everywhere) {
    const User user = authenticate(ctx, req);
    Transaction tx(ctx.db);
    endAllSessions(ctx.db, user.id);
    tx.commit();
    ctx.hub.userSessionsEnded(user.id);
    return noContent();
  }
  std::vector<std::string> ended;
  Transaction tx(ctx.db);
  if (refreshToken && !refreshToken->empty())
    if (const auto stored = findRefreshToken(ctx.db, digestHex(*refreshToken))) {
      endSession(ctx.db, stored->sessionId);
      ended.push_back(stored->sessionId);
    }
  if (const auto claims = ctx.signer.verify(bearerToken(req), /*allowExpired=*/true))
    if (sessionIsOpen(ctx.db, claims->sessionId, claims->userId)) {
      endSession(ctx.db, claims->sessionId);
      ended.push_back(claims->sessionId);
    }
  tx.commit();
  // The device's open hub connections sign out with it.
  for (const auto& sessionId : ended) ctx.hub.sessionEnded(sessionId);
  return noContent();
}

struct PasswordChange {
  bool currentMatches = false;
  std::string newHash;  // set when the current password matched and the new one meets the rule
  bool hashFailed = false;
};

void changePassword(AppContext& ctx, const HttpRequest& req, const Respond& done) {
  const User user = authenticate(ctx, req);
  const auto body = JsonBody::parse(req);
  const std::string current = body.requiredString("currentPassword");
  const std::string next = body.requiredString("newPassword");
  // 400 rather than 401: a wrong current password must not look like an expired session.
  if (current.size() > 1024) throw badRequest("The current password is incorrect.");
  const bool nextAcceptable = !passwordProblem(next);
  if (passwordQueueFull(ctx)) throw serverBusy();
  // Guessing the current password with a stolen access token is throttled like a sign-in.
  const std::string address = req.remoteAddress;
  if (const int wait =
          ctx.signInThrottle.begin(user.email, address, knownAddress(ctx, user.id, address), SignInThrottle::Clock::now()))
    throw tooManyAttempts(wait);
  const std::string checkedHash = user.passwordHash;
  offloadThen<PasswordChange>(
      ctx,
      [checkedHash, current, next, nextAcceptable] {
        PasswordChange change;
        change.currentMatches = verifyPassword(checkedHash, current);
        try {
          if (change.currentMatches && nextAcceptable) change.newHash = hashPassword(next);
        } catch (const std::exception&) {
          change.hashFailed = true;  // reported on the strand, after the attempt is settled
        }
        return change;
      },
      // `req` outlives the answer (App::handle's contract).
      [&ctx, &req, checkedHash, next, account = user.email, address](PasswordChange& change) {
        ctx.signInThrottle.finish(account, address, !change.currentMatches, SignInThrottle::Clock::now());
        if (change.hashFailed) throw std::runtime_error("out of memory while hashing a password");
        const User user = authenticate(ctx, req);  // still signed in after the hashing
        if (!change.currentMatches) throw badRequest("The current password is incorrect.");
        if (change.newHash.empty()) throw badRequest(passwordProblem(next).value_or(kPasswordRule));
        Transaction tx(ctx.db);
        if (!replacePasswordHash(ctx.db, user.id, checkedHash, change.newHash))
          throw badRequest("The current password is incorrect.");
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

// What the registration page needs to know before it asks: whether an invitation code is needed.
Answer registrationMode(const Call& call) {
  return jsonResponse(200, registrationJson(readRegistration(call.ctx.db), false));
}

Answer getProfile(const Call& call) { return jsonResponse(200, userJson(call.user())); }

Answer updateProfile(const Call& call) {
  User user = call.user();
  const auto body = JsonBody::parse(call.request);
  user.displayName = displayNameFrom(body);
  setDisplayName(call.ctx.db, user.id, user.displayName);
  return jsonResponse(200, userJson(user));
}

}  // namespace api

}  // namespace orlavex::server
