// Administration: user management and platform figures, for Admins only.
#include <nlohmann/json.hpp>

#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "registration.hpp"
#include "util.hpp"
#include "validation.hpp"

namespace orlavex::server {

namespace {

// A missing or empty value gives the fallback, which is not held against min and max. Text that is
// no number and a number out of range are both answered as a bad request.
std::int64_t queryInt(const HttpRequest& req, const char* key, std::int64_t fallback, std::int64_t min,
                      std::int64_t max) {
  const auto text = req.queryValue(key);
  if (!text || text->empty()) return fallback;
  std::int64_t value = 0;
  try {
    std::size_t used = 0;
    value = std::stoll(*text, &used);
    // stoll stops at the first character it cannot use: "12abc" gives 12 with used at 2 of 5. The
    // throw lands in the catch just below, as does stoll's own exception for a number too large
    // for 64 bits.
    if (used != text->size()) throw std::invalid_argument(key);
  } catch (const std::exception&) {
    throw badRequest(std::string("The query value '") + key + "' must be a whole number.");
  }
  if (value < min || value > max)
    throw badRequest(std::string("The query value '") + key + "' must be between " + std::to_string(min) + " and " +
                     std::to_string(max) + ".");
  return value;
}

HttpResponse listUsers(AppContext& ctx, const HttpRequest& req) {
  UserPageQuery query;
  // The bounds also keep the offset small: page 1000000 at 100 rows skips 99999900, far from
  // overflow.
  query.page = queryInt(req, "page", 1, 1, 1000000);
  query.pageSize = queryInt(req, "pageSize", 25, 1, 100);
  // Trimming turns a search of blanks into an empty one, which findUserPage takes as no filter.
  query.search = trim(req.queryValue("search").value_or(""));
  query.role = req.queryValue("role").value_or("");
  if (!query.role.empty() && !isRole(query.role))
    throw badRequest("The role filter must be Member, Presenter, Pastor or Admin.");
  if (validation::characterCount(query.search) > 200) throw badRequest("The search text can be at most 200 characters long.");
  const UserPage found = findUserPage(ctx.db, query);
  auto users = nlohmann::json::array();
  for (const auto& user : found.users) users.push_back(managedUserJson(user));
  return jsonResponse(200, {{"users", users}, {"total", found.total}, {"page", query.page}, {"pageSize", query.pageSize}});
}

HttpResponse stats(AppContext& ctx) {
  const PlatformStats s = countPlatform(ctx.db);
  return jsonResponse(200, {{"totalUsers", s.totalUsers},
                            {"activeUsers", s.activeUsers},
                            {"adminUsers", s.adminUsers},
                            {"totalChurches", s.totalChurches},
                            {"totalNotes", s.totalNotes},
                            {"totalPlans", s.totalPlans},
                            {"totalCommunityPosts", s.totalCommunityPosts}});
}

// Administration must stay possible: the last active Admin can be neither
// demoted, deactivated nor deleted. Called inside the transaction that makes
// the change, so two administrators demoting each other at once cannot both
// pass the check.
void keepAnAdmin(AppContext& ctx, const User& target) {
  // Changing an account that is not an active Admin cannot lower the number of active
  // administrators, so nothing is counted for it.
  if (target.role != "Admin" || !target.isActive) return;
  if (countOtherActiveAdmins(ctx.db, target.id) == 0)
    throw conflict(
        "This is the last active administrator. Make another account an administrator first: the church must keep "
        "one.");
}

// Returns a copy of the row as it was read; later updates do not show in it.
User requireTarget(AppContext& ctx, const std::string& id) {
  auto user = findUserById(ctx.db, id);
  if (!user) throw notFound("This user does not exist.");
  return *user;
}

HttpResponse updateUser(AppContext& ctx, const HttpRequest& req, const std::string& id) {
  const auto body = JsonBody::parse(req);
  const auto role = body.optionalString("role");
  const auto isActive = body.optionalBool("isActive");
  if (!role && !isActive) throw badRequest("Send a new 'role' or 'isActive'.");
  if (role && !isRole(*role)) throw badRequest("The role must be Member, Presenter, Pastor or Admin.");
  // Opened before the account is read, so the last-administrator check and the writes rest on the
  // same state. An exception from either helper leaves before the commit.
  Transaction tx(ctx.db);
  const User target = requireTarget(ctx, id);
  // Asks about the requested values, so making someone Admin or active skips the check.
  if ((role && *role != "Admin") || (isActive && !*isActive)) keepAnAdmin(ctx, target);
  if (role && *role != target.role) setRole(ctx.db, id, *role);
  // True only for a change from active to inactive; sending false for an account that is already
  // inactive ends no sessions.
  const bool deactivated = isActive && !*isActive && target.isActive;
  if (isActive && *isActive != target.isActive) setActive(ctx.db, id, *isActive);
  // A deactivated account is signed out everywhere at once, its access tokens too.
  if (deactivated) endAllSessions(ctx.db, id);
  // Read again, so that the answer carries the new role, the flag and the raised session version.
  const User updated = requireTarget(ctx, id);
  tx.commit();
  // Told after the commit, so that connections are not closed for a change that failed to be
  // stored.
  if (deactivated) ctx.hub.userSessionsEnded(id);
  return jsonResponse(200, managedUserJson(updated));
}

// A temporary password for the user, shown once to the administrator and
// never kept or logged in clear; every session of the user ends.
void resetPassword(AppContext& ctx, const HttpRequest& req, const std::string& id, const Respond& done) {
  // Answers for an unknown user before any hashing is spent on it.
  requireTarget(ctx, id);
  const std::string password = temporaryPassword();
  // The hashing runs apart from the second function, which receives its result. Both may run after
  // this function has returned, so the id and password are captured by copy.
  offloadThen<std::string>(
      ctx, [password] { return hashPassword(password); },
      // `req` outlives the answer (App::handle's contract).
      [&ctx, &req, id, password](std::string& passwordHash) {
        requireAdmin(ctx, req);  // still allowed after the hashing
        Transaction tx(ctx.db);
        // Looked up a second time, because the account may have been deleted while the hash was
        // being made.
        requireTarget(ctx, id);
        setTemporaryPasswordHash(ctx.db, id, passwordHash);
        endAllSessions(ctx.db, id);
        tx.commit();
        ctx.hub.userSessionsEnded(id);
        return jsonResponse(200, {{"temporaryPassword", password}});
      },
      done);
}

}  // namespace

namespace api {

// The server:: prefix is needed: inside api the plain name would find this function, not the
// helper above.
Answer listUsers(const Call& call) { return server::listUsers(call.ctx, call.request); }

Answer platformStats(const Call& call) { return stats(call.ctx); }

Answer updateUser(const Call& call) { return server::updateUser(call.ctx, call.request, call.param("id")); }

Answer deleteUser(const Call& call) {
  AppContext& ctx = call.ctx;
  const std::string& id = call.param("id");
  // The check and the deletion share one transaction, so two administrators deleting each other
  // cannot both pass. The hub hears of it once the deletion is committed.
  Transaction tx(ctx.db);
  keepAnAdmin(ctx, requireTarget(ctx, id));
  server::deleteUser(ctx.db, id);
  tx.commit();
  ctx.hub.userSessionsEnded(id);
  return noContent();
}

Answer resetPassword(const Call& call) {
  server::resetPassword(call.ctx, call.request, call.param("id"), call.respond);
  // The answer comes through call.respond when the hashing and the update are done.
  return Answer::later();
}

Answer getRegistration(const Call& call) {
  return jsonResponse(200, registrationJson(readRegistration(call.ctx.db), true));
}

// {"mode": "Open" | "Invitation" | "Closed", "renewInvitationCode": bool}. A
// renewed code stops the old one at once; accounts made with it stay.
Answer setRegistration(const Call& call) {
  // The body is read and checked before the transaction opens. Leaving out renewInvitationCode
  // asks for no renewal.
  const auto body = JsonBody::parse(call.request);
  const auto mode = registrationModeFrom(body.requiredString("mode"));
  if (!mode) throw badRequest("The registration mode must be Open, Invitation or Closed.");
  const bool renew = body.optionalBool("renewInvitationCode").value_or(false);
  Transaction tx(call.ctx.db);
  const auto policy = chooseRegistration(call.ctx.db, *mode, renew);
  tx.commit();
  return jsonResponse(200, registrationJson(policy, true));
}

// Ends the sessions in the same order as a deactivation, database first and hub after the commit,
// but leaves is_active alone, so the account can sign in again.
Answer revokeSessions(const Call& call) {
  AppContext& ctx = call.ctx;
  const std::string& id = call.param("id");
  Transaction tx(ctx.db);
  requireTarget(ctx, id);
  endAllSessions(ctx.db, id);
  tx.commit();
  ctx.hub.userSessionsEnded(id);
  return noContent();
}

}  // namespace api

}  // namespace orlavex::server
