// Administration: user management and platform figures, for Admins only.
#include <nlohmann/json.hpp>

#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

std::int64_t queryInt(const HttpRequest& req, const char* key, std::int64_t fallback, std::int64_t min,
                      std::int64_t max) {
  const auto text = req.queryValue(key);
  if (!text || text->empty()) return fallback;
  std::int64_t value = 0;
  try {
    std::size_t used = 0;
    value = std::stoll(*text, &used);
    if (used != text->size()) throw std::invalid_argument(key);
  } catch (const std::exception&) {
    throw badRequest(std::string("The query value '") + key + "' must be a whole number.");
  }
  if (value < min || value > max)
    throw badRequest(std::string("The query value '") + key + "' must be between " + std::to_string(min) + " and " +
                     std::to_string(max) + ".");
  return value;
}

std::string likePattern(const std::string& text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

HttpResponse listUsers(AppContext& ctx, const HttpRequest& req) {
  const std::int64_t page = queryInt(req, "page", 1, 1, 1000000);
  const std::int64_t pageSize = queryInt(req, "pageSize", 25, 1, 100);
  const std::string search = trim(req.queryValue("search").value_or(""));
  const std::string role = req.queryValue("role").value_or("");
  if (!role.empty() && !isRole(role)) throw badRequest("The role filter must be Member, Presenter, Pastor or Admin.");
  if (search.size() > 200) throw badRequest("The search text can be at most 200 characters long.");

  const std::string where =
      " WHERE (?1 = '' OR display_name LIKE ?2 ESCAPE '\\' OR email LIKE ?2 ESCAPE '\\') AND (?3 = '' OR role = ?3)";
  auto count = ctx.db.prepare("SELECT COUNT(*) FROM users" + where);
  count.bindAll(search, likePattern(search), role);
  count.step();
  const std::int64_t total = count.integer(0);

  auto st = ctx.db.prepare(std::string("SELECT ") + kUserColumns + " FROM users" + where +
                           " ORDER BY created_at DESC, rowid DESC LIMIT ?4 OFFSET ?5");
  st.bindAll(search, likePattern(search), role, pageSize, (page - 1) * pageSize);
  auto users = nlohmann::json::array();
  while (st.step()) users.push_back(managedUserJson(rowToUser(st)));
  return jsonResponse(200, {{"users", users}, {"total", total}, {"page", page}, {"pageSize", pageSize}});
}

std::int64_t countOf(AppContext& ctx, const char* sql) {
  auto st = ctx.db.prepare(sql);
  st.step();
  return st.integer(0);
}

HttpResponse stats(AppContext& ctx) {
  return jsonResponse(200, {{"totalUsers", countOf(ctx, "SELECT COUNT(*) FROM users")},
                            {"activeUsers", countOf(ctx, "SELECT COUNT(*) FROM users WHERE is_active = 1")},
                            {"adminUsers", countOf(ctx, "SELECT COUNT(*) FROM users WHERE role = 'Admin'")},
                            {"totalChurches", countOf(ctx, "SELECT COUNT(*) FROM churches")},
                            {"totalNotes", countOf(ctx, "SELECT COUNT(*) FROM notes")},
                            {"totalPlans", countOf(ctx, "SELECT COUNT(*) FROM plans")},
                            {"totalCommunityPosts", countOf(ctx, "SELECT COUNT(*) FROM community_posts")}});
}

// Administration must stay possible: the last active Admin can be neither
// demoted, deactivated nor deleted.
void keepAnAdmin(AppContext& ctx, const User& target) {
  if (target.role != "Admin" || !target.isActive) return;
  auto st = ctx.db.prepare("SELECT COUNT(*) FROM users WHERE role = 'Admin' AND is_active = 1 AND id <> ?1");
  st.bind(1, target.id);
  st.step();
  if (st.integer(0) == 0) throw conflict("The server must keep at least one active administrator.");
}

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
  User target = requireTarget(ctx, id);
  if ((role && *role != "Admin") || (isActive && !*isActive)) keepAnAdmin(ctx, target);
  Transaction tx(ctx.db);
  if (role) ctx.db.prepare("UPDATE users SET role = ?1 WHERE id = ?2").bindAll(*role, id).run();
  if (isActive && *isActive != target.isActive) {
    ctx.db.prepare("UPDATE users SET is_active = ?1 WHERE id = ?2").bindAll(*isActive, id).run();
    // A deactivated account is signed out everywhere at once.
    if (!*isActive) endAllSessions(ctx.db, id);
  }
  tx.commit();
  if (isActive && !*isActive) ctx.hub.userSessionsEnded(id);
  return jsonResponse(200, managedUserJson(requireTarget(ctx, id)));
}

// A temporary password for the user, shown once to the administrator; every
// session of the user ends.
void resetPassword(AppContext& ctx, const HttpRequest& req, const std::string& id, const Respond& done) {
  requireTarget(ctx, id);
  const std::string password = temporaryPassword();
  offloadThen<std::string>(
      ctx, [password] { return hashPassword(password); },
      // `req` outlives the answer (App::handle's contract).
      [&ctx, &req, id, password](std::string& passwordHash) {
        requireAdmin(ctx, req);  // still allowed after the hashing
        requireTarget(ctx, id);
        Transaction tx(ctx.db);
        ctx.db.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2").bindAll(passwordHash, id).run();
        endAllSessions(ctx.db, id);
        tx.commit();
        ctx.hub.userSessionsEnded(id);
        return jsonResponse(200, {{"temporaryPassword", password}});
      },
      done);
}

}  // namespace

namespace api {

Answer listUsers(const Call& call) { return server::listUsers(call.ctx, call.request); }

Answer platformStats(const Call& call) { return stats(call.ctx); }

Answer updateUser(const Call& call) { return server::updateUser(call.ctx, call.request, call.param("id")); }

Answer deleteUser(const Call& call) {
  AppContext& ctx = call.ctx;
  const std::string& id = call.param("id");
  keepAnAdmin(ctx, requireTarget(ctx, id));
  ctx.db.prepare("DELETE FROM users WHERE id = ?1").bindAll(id).run();
  ctx.hub.userSessionsEnded(id);
  return noContent();
}

Answer resetPassword(const Call& call) {
  server::resetPassword(call.ctx, call.request, call.param("id"), call.respond);
  return Answer::later();
}

Answer revokeSessions(const Call& call) {
  AppContext& ctx = call.ctx;
  const std::string& id = call.param("id");
  requireTarget(ctx, id);
  endAllSessions(ctx.db, id);
  ctx.hub.userSessionsEnded(id);
  return noContent();
}

}  // namespace api

}  // namespace orlavex::server
