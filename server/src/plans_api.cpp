// Reading plans: the owner builds days and publishes; members join Active
// public plans and record progress; the owner is always a participant.
#include <nlohmann/json.hpp>

#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "list_answers.hpp"
#include "plans.hpp"
#include "storage_quota.hpp"
#include "util.hpp"
#include "validation.hpp"

namespace orlavex::server {

namespace {

namespace check = validation;

// Answers "not found" for a hidden plan too, so a caller cannot tell that somebody else's draft
// exists.
PlanRow requireVisiblePlan(AppContext& ctx, const User& user, const std::string& id) {
  auto plan = findVisiblePlan(ctx.db, id, user.id);
  if (!plan) throw notFound("This reading plan does not exist.");
  return *plan;
}

// Visibility is tested first: a stranger to a hidden plan gets "not found", and only someone who
// can see the plan learns that it belongs to another. `action` completes the sentence, as in "Only
// the plan's owner can publish it."
PlanRow requireOwnPlan(AppContext& ctx, const User& user, const std::string& id, const char* action) {
  auto plan = requireVisiblePlan(ctx, user, id);
  if (plan.ownerId != user.id) throw forbidden(std::string("Only the plan's owner can ") + action + ".");
  return plan;
}

// Moves a plan one step along Draft, Active, Archived. Each step accepts only the status just
// before it, so publishing twice or archiving a draft is a conflict, and an archived plan cannot
// be published again here.
HttpResponse changeStatus(AppContext& ctx, const User& user, const std::string& id, bool publish) {
  const auto plan = requireOwnPlan(ctx, user, id, publish ? "publish it" : "archive it");
  if (publish) {
    if (plan.status != "Draft") throw conflict("Only a draft reading plan can be published.");
    if (dayCount(ctx.db, id) == 0) throw conflict("Add at least one day before publishing this reading plan.");
  } else if (plan.status != "Active") {
    throw conflict("Only an active reading plan can be archived.");
  }
  setPlanStatus(ctx.db, id, publish ? "Active" : "Archived");
  return jsonResponse(200, planJson(ctx.db, id));
}

}  // namespace

namespace api {

// A plan with all its days and members can be large; the list is written a few plans at a time.
Answer listPlans(const Call& call) {
  Database& db = call.ctx.db;
  // The ids are fixed when the list starts, but each plan is read when its turn comes. Both the
  // ids and the position are held by shared pointers because the callback runs after this
  // function's locals are gone and must carry its place from one call to the next.
  auto ids = std::make_shared<const std::vector<std::string>>(planIdsOf(db, call.user().id));
  auto next = std::make_shared<std::size_t>(0);
  return streamedList(db, [&db, ids, next](JsonWriter& w, const std::string& piece) {
    while (*next < ids->size()) {
      // The position moves on before the null test, so a plan that has vanished is passed over and
      // not read again.
      const auto plan = planJson(db, (*ids)[(*next)++]);
      if (plan.is_null()) continue;  // deleted since the list began
      // The replace handler writes a substitute character for invalid UTF-8; the default would
      // throw in the middle of the list.
      w.raw(plan.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      // The size is tested after a plan is written, so a plan larger than a whole piece still goes
      // out and the list keeps advancing.
      if (piece.size() >= kListPieceBytes) break;
    }
    // True asks for another call; false ends the list, at once when there are no ids.
    return *next < ids->size();
  });
}

Answer createPlan(const Call& call) {
  const auto body = JsonBody::parse(call.request);
  NewPlan plan;
  plan.title = check::requiredTitle(body, "plan");
  plan.description = body.optionalString("description");
  if (plan.description) {
    *plan.description = trim(*plan.description);
    // A description of nothing but blanks is stored as absent and reads back as null. The length
    // limit applies to the trimmed text.
    if (plan.description->empty()) plan.description.reset();
    else check::maxLength(*plan.description, check::kMaxDescription, "A description");
  }
  plan.isPublic = body.optionalBool("isPublic").value_or(false);
  plan.id = newUuid();
  plan.ownerId = call.user().id;
  plan.createdAt = nowIso();
  // The plan count, the two inserts and the storage check share this transaction. The quota object
  // is made before the insert and checked after it, and the commit is reached only when that check
  // returns, so keep this order.
  Transaction tx(call.ctx.db);
  check::withinQuota(ownedPlanCount(call.ctx.db, plan.ownerId), check::kMaxPlansPerUser, "reading plans");
  StorageQuota quota(call.ctx.db, plan.ownerId, call.ctx.settings.storagePerAccountBytes);
  insertPlan(call.ctx.db, plan);
  quota.check();
  tx.commit();
  return jsonResponse(201, planJson(call.ctx.db, plan.id));
}

Answer getPlan(const Call& call) {
  const auto plan = requireVisiblePlan(call.ctx, call.user(), call.param("id"));
  return jsonResponse(200, planJson(call.ctx.db, plan.id));
}

Answer deletePlan(const Call& call) {
  const auto plan = requireOwnPlan(call.ctx, call.user(), call.param("id"), "delete it");
  // The qualifier names the storage function, not this handler of the same name.
  server::deletePlan(call.ctx.db, plan.id);
  call.ctx.hub.planDeleted(plan.id);
  return noContent();
}

Answer joinPlan(const Call& call) {
  const User& user = call.user();
  const auto plan = requireVisiblePlan(call.ctx, user, call.param("id"));
  // Joining again succeeds without a second row, even if the plan has since been archived. The
  // owner also ends here, being a participant from the start.
  if (isParticipant(call.ctx.db, plan.id, user.id)) return noContent();
  if (!plan.isPublic || plan.status != "Active") throw conflict("Only active public reading plans can be joined.");
  addParticipant(call.ctx.db, plan.id, user.id, nowIso());
  return noContent();
}

Answer recordPlanProgress(const Call& call) {
  const User& user = call.user();
  const auto plan = requireVisiblePlan(call.ctx, user, call.param("id"));
  const auto body = JsonBody::parse(call.request);
  const std::int64_t day = body.requiredInt("dayNumber");
  if (!isParticipant(call.ctx.db, plan.id, user.id)) throw forbidden("Join this reading plan before recording progress.");
  if (plan.status != "Active") throw conflict("Progress can only be recorded on an active reading plan.");
  // Days are added strictly in sequence, so the count is also the highest day number: a plan with
  // 7 days accepts 1 to 7.
  if (day < 1 || day > dayCount(call.ctx.db, plan.id)) throw badRequest("This reading plan has no such day.");
  recordDayDone(call.ctx.db, plan.id, user.id, day);
  return noContent();
}

Answer addPlanDay(const Call& call) {
  const auto plan = requireOwnPlan(call.ctx, call.user(), call.param("id"), "add days");
  const auto body = JsonBody::parse(call.request);
  const std::int64_t dayNumber = body.requiredInt("dayNumber");
  const std::string title = check::requiredTitle(body, "day");
  const auto refs = check::dayPassages(body, "verseRefs");
  if (plan.status == "Archived" || plan.status == "Completed")
    throw conflict("Days cannot be added to an archived or completed reading plan.");
  // Only the day after the last one is accepted, which keeps numbering free of gaps: with 3 days
  // stored, dayNumber must be 4. Both drafts and active plans can grow this way.
  const std::int64_t next = dayCount(call.ctx.db, plan.id) + 1;
  if (next > check::kMaxPlanDays)
    throw conflict("A reading plan can have at most " + std::to_string(check::kMaxPlanDays) + " days.");
  if (dayNumber != next) throw conflict("The next day of this plan is day " + std::to_string(next) + ".");
  Transaction tx(call.ctx.db);
  // As in createPlan, the quota object brackets the insert and the commit comes last, so a day
  // that fails the check is not committed.
  StorageQuota quota(call.ctx.db, plan.ownerId, call.ctx.settings.storagePerAccountBytes);
  insertPlanDay(call.ctx.db, plan.id, dayNumber, title, refs);
  quota.check();
  tx.commit();
  return jsonResponse(200, planJson(call.ctx.db, plan.id));
}

Answer publishPlan(const Call& call) { return changeStatus(call.ctx, call.user(), call.param("id"), true); }

Answer archivePlan(const Call& call) { return changeStatus(call.ctx, call.user(), call.param("id"), false); }

}  // namespace api

}  // namespace orlavex::server
