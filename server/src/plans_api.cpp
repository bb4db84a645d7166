// Reading plans: the owner builds days and publishes; members join Active
// public plans and record progress; the owner is always a participant.
#include <nlohmann/json.hpp>

#include <regex>

#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "plans.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

constexpr std::size_t kMaxTitle = 200;
constexpr std::size_t kMaxDescription = 4000;
constexpr std::size_t kMaxRefs = 50;
constexpr std::int64_t kMaxDays = 1000;

bool isPassageReference(const std::string& ref) {
  static const std::regex pattern(R"(^[1-3]?[A-Za-z]{2,4}\.[0-9]{1,3}(\.[0-9]{1,3})?$)");
  return ref.size() <= 16 && std::regex_match(ref, pattern);
}

std::string requiredTitle(const JsonBody& body, const char* what) {
  std::string title = trim(body.requiredString("title"));
  if (title.empty()) throw badRequest(std::string("Please give the ") + what + " a title.");
  if (title.size() > kMaxTitle) throw badRequest("A title can be at most 200 characters long.");
  return title;
}

PlanRow requireOwnPlan(AppContext& ctx, const User& user, const std::string& id, const char* action) {
  auto plan = findVisiblePlan(ctx.db, id, user.id);
  if (!plan) throw notFound("This reading plan does not exist.");
  if (plan->ownerId != user.id) throw forbidden(std::string("Only the plan's owner can ") + action + ".");
  return *plan;
}

HttpResponse listMine(AppContext& ctx, const User& user) {
  auto st = ctx.db.prepare(
      "SELECT id FROM plans WHERE owner_id = ?1 OR id IN (SELECT plan_id FROM plan_participants WHERE user_id = ?1) "
      "ORDER BY created_at DESC, rowid DESC");
  st.bind(1, user.id);
  auto list = nlohmann::json::array();
  while (st.step()) list.push_back(planJson(ctx.db, st.text(0)));
  return jsonResponse(200, list);
}

HttpResponse create(AppContext& ctx, const HttpRequest& req, const User& user) {
  const auto body = JsonBody::parse(req);
  const std::string title = requiredTitle(body, "plan");
  auto description = body.optionalString("description");
  if (description) {
    *description = trim(*description);
    if (description->empty()) description.reset();
    else if (description->size() > kMaxDescription) throw badRequest("A description can be at most 4000 characters long.");
  }
  const bool isPublic = body.optionalBool("isPublic").value_or(false);
  const std::string id = newUuid(), now = nowIso();
  Transaction tx(ctx.db);
  ctx.db
      .prepare(
          "INSERT INTO plans (id, owner_id, title, description, is_public, status, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'Draft', ?6)")
      .bindAll(id, user.id, title, description, isPublic, now)
      .run();
  ctx.db.prepare("INSERT INTO plan_participants (plan_id, user_id, current_day, joined_at) VALUES (?1, ?2, 0, ?3)")
      .bindAll(id, user.id, now)
      .run();
  tx.commit();
  return jsonResponse(201, planJson(ctx.db, id));
}

HttpResponse join(AppContext& ctx, const User& user, const std::string& id) {
  auto plan = findVisiblePlan(ctx.db, id, user.id);
  if (!plan) throw notFound("This reading plan does not exist.");
  if (isParticipant(ctx.db, id, user.id)) return noContent();
  if (!plan->isPublic || plan->status != "Active") throw conflict("Only active public reading plans can be joined.");
  ctx.db.prepare("INSERT INTO plan_participants (plan_id, user_id, current_day, joined_at) VALUES (?1, ?2, 0, ?3)")
      .bindAll(id, user.id, nowIso())
      .run();
  return noContent();
}

HttpResponse recordProgress(AppContext& ctx, const HttpRequest& req, const User& user, const std::string& id) {
  auto plan = findVisiblePlan(ctx.db, id, user.id);
  if (!plan) throw notFound("This reading plan does not exist.");
  const auto body = JsonBody::parse(req);
  const std::int64_t day = body.requiredInt("dayNumber");
  if (!isParticipant(ctx.db, id, user.id)) throw forbidden("Join this reading plan before recording progress.");
  if (plan->status != "Active") throw conflict("Progress can only be recorded on an active reading plan.");
  if (day < 1 || day > dayCount(ctx.db, id)) throw badRequest("This reading plan has no such day.");
  // Completing day N means N days are done; an earlier day never moves progress back.
  ctx.db
      .prepare("UPDATE plan_participants SET current_day = MAX(current_day, ?1) WHERE plan_id = ?2 AND user_id = ?3")
      .bindAll(day, id, user.id)
      .run();
  return noContent();
}

HttpResponse addDay(AppContext& ctx, const HttpRequest& req, const User& user, const std::string& id) {
  const auto plan = requireOwnPlan(ctx, user, id, "add days");
  const auto body = JsonBody::parse(req);
  const std::int64_t dayNumber = body.requiredInt("dayNumber");
  const std::string title = requiredTitle(body, "day");
  std::vector<std::string> refs;
  for (const auto& r : body.stringList("verseRefs", true)) refs.push_back(trim(r));
  if (refs.empty()) throw badRequest("A day needs at least one passage.");
  if (refs.size() > kMaxRefs) throw badRequest("A day can list at most 50 passages.");
  for (const auto& r : refs)
    if (!isPassageReference(r))
      throw badRequest("Passages must look like BOOK.CHAPTER.VERSE, for example JHN.3.1.");
  if (plan.status == "Archived" || plan.status == "Completed")
    throw conflict("Days cannot be added to an archived or completed reading plan.");
  const std::int64_t next = dayCount(ctx.db, id) + 1;
  if (next > kMaxDays) throw conflict("A reading plan can have at most 1000 days.");
  if (dayNumber != next) throw conflict("The next day of this plan is day " + std::to_string(next) + ".");
  ctx.db.prepare("INSERT INTO plan_days (plan_id, day_number, title, verse_refs) VALUES (?1, ?2, ?3, ?4)")
      .bindAll(id, dayNumber, title, nlohmann::json(refs).dump())
      .run();
  return jsonResponse(200, planJson(ctx.db, id));
}

HttpResponse changeStatus(AppContext& ctx, const User& user, const std::string& id, bool publish) {
  const auto plan = requireOwnPlan(ctx, user, id, publish ? "publish it" : "archive it");
  if (publish) {
    if (plan.status != "Draft") throw conflict("Only a draft reading plan can be published.");
    if (dayCount(ctx.db, id) == 0) throw conflict("Add at least one day before publishing this reading plan.");
  } else if (plan.status != "Active") {
    throw conflict("Only an active reading plan can be archived.");
  }
  ctx.db.prepare("UPDATE plans SET status = ?1 WHERE id = ?2").bindAll(publish ? "Active" : "Archived", id).run();
  return jsonResponse(200, planJson(ctx.db, id));
}

}  // namespace

namespace api {

Answer listPlans(const Call& call) { return listMine(call.ctx, call.user()); }

Answer createPlan(const Call& call) { return create(call.ctx, call.request, call.user()); }

Answer getPlan(const Call& call) {
  const std::string& id = call.param("id");
  if (!findVisiblePlan(call.ctx.db, id, call.user().id)) throw notFound("This reading plan does not exist.");
  return jsonResponse(200, planJson(call.ctx.db, id));
}

Answer deletePlan(const Call& call) {
  const std::string& id = call.param("id");
  requireOwnPlan(call.ctx, call.user(), id, "delete it");
  call.ctx.db.prepare("DELETE FROM plans WHERE id = ?1").bindAll(id).run();
  call.ctx.hub.planDeleted(id);
  return noContent();
}

Answer joinPlan(const Call& call) { return join(call.ctx, call.user(), call.param("id")); }

Answer recordPlanProgress(const Call& call) {
  return recordProgress(call.ctx, call.request, call.user(), call.param("id"));
}

Answer addPlanDay(const Call& call) { return addDay(call.ctx, call.request, call.user(), call.param("id")); }

Answer publishPlan(const Call& call) { return changeStatus(call.ctx, call.user(), call.param("id"), true); }

Answer archivePlan(const Call& call) { return changeStatus(call.ctx, call.user(), call.param("id"), false); }

}  // namespace api

}  // namespace orlavex::server
