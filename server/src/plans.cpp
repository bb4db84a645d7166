/*
 * Runs the SQL behind reading plans: who may see one, who takes part, which days it has and how
 * far each participant got. Writes are small single statements, so grouping them in a transaction
 * is left to the caller, as when a plan and its owner's participant row must appear together.
 * Ownership, status and day order are not checked by these writes; a handler must do that first.
 * Reading comes together in planJson(), which builds the record from the plan, its days and its
 * participants.
 */
#include "plans.hpp"

namespace orlavex::server {

// The id and the visibility rule sit in one WHERE clause, so a hidden plan and a missing one both
// give nullopt. A participant row is enough on its own, which keeps a plan visible to its members
// whatever its status or public flag.
std::optional<PlanRow> findVisiblePlan(Database& db, const std::string& planId, const std::string& userId) {
  auto st = db.prepare(
      "SELECT id, owner_id, status, is_public FROM plans WHERE id = ?1 AND ("
      " owner_id = ?2 OR (is_public = 1 AND status <> 'Draft') OR"
      " EXISTS (SELECT 1 FROM plan_participants WHERE plan_id = ?1 AND user_id = ?2))");
  st.bindAll(planId, userId);
  if (!st.step()) return std::nullopt;
  return PlanRow{st.text(0), st.text(1), st.text(2), st.integer(3) != 0};
}

bool isParticipant(Database& db, const std::string& planId, const std::string& userId) {
  auto st = db.prepare("SELECT 1 FROM plan_participants WHERE plan_id = ?1 AND user_id = ?2");
  st.bindAll(planId, userId);
  return st.step();
}

std::int64_t dayCount(Database& db, const std::string& planId) {
  return queryInteger(db, "SELECT COUNT(*) FROM plan_days WHERE plan_id = ?1", planId);
}

std::vector<std::string> planIdsOf(Database& db, const std::string& userId) {
  // One SELECT with OR gives an owner who is also a participant the plan's id once, not twice. The
  // rowid settles the order of plans created at the same instant.
  auto st = db.prepare(
      "SELECT id FROM plans WHERE owner_id = ?1 OR id IN (SELECT plan_id FROM plan_participants WHERE user_id = ?1) "
      "ORDER BY created_at DESC, rowid DESC");
  st.bind(1, userId);
  std::vector<std::string> ids;
  while (st.step()) ids.push_back(st.text(0));
  return ids;
}

std::int64_t ownedPlanCount(Database& db, const std::string& userId) {
  return queryInteger(db, "SELECT COUNT(*) FROM plans WHERE owner_id = ?1", userId);
}

void insertPlan(Database& db, const NewPlan& p) {
  db.prepare(
        "INSERT INTO plans (id, owner_id, title, description, is_public, status, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'Draft', ?6)")
      .bindAll(p.id, p.ownerId, p.title, p.description, p.isPublic, p.createdAt)
      .run();
  // The owner gets an ordinary participant row, so isParticipant() and recordDayDone() need no
  // special case for them. This is a second write: run both inside one transaction, as createPlan
  // does.
  addParticipant(db, p.id, p.ownerId, p.createdAt);
}

void addParticipant(Database& db, const std::string& planId, const std::string& userId, const std::string& joinedAt) {
  db.prepare("INSERT INTO plan_participants (plan_id, user_id, current_day, joined_at) VALUES (?1, ?2, 0, ?3)")
      .bindAll(planId, userId, joinedAt)
      .run();
}

void recordDayDone(Database& db, const std::string& planId, const std::string& userId, std::int64_t day) {
  // SQLite's two-argument MAX compares values within a row, while PostgreSQL has only the
  // aggregate MAX and needs GREATEST. With current_day at 5, day 3 leaves 5 and day 7 stores 7.
  // Without a participant row the update matches nothing and changes nothing.
  db.prepare(db.dialect(
                 "UPDATE plan_participants SET current_day = MAX(current_day, ?1) WHERE plan_id = ?2 AND user_id = ?3",
                 "UPDATE plan_participants SET current_day = GREATEST(current_day, ?1) WHERE plan_id = ?2 AND "
                 "user_id = ?3"))
      .bindAll(day, planId, userId)
      .run();
}

void insertPlanDay(Database& db, const std::string& planId, std::int64_t dayNumber, const std::string& title,
                   const std::vector<std::string>& verseRefs) {
  // The passages are stored as the text of a JSON array, "[]" when there are none, and planJson()
  // parses that text back.
  db.prepare("INSERT INTO plan_days (plan_id, day_number, title, verse_refs) VALUES (?1, ?2, ?3, ?4)")
      .bindAll(planId, dayNumber, title, nlohmann::json(verseRefs).dump())
      .run();
}

void setPlanStatus(Database& db, const std::string& planId, const std::string& status) {
  db.prepare("UPDATE plans SET status = ?1 WHERE id = ?2").bindAll(status, planId).run();
}

void deletePlan(Database& db, const std::string& planId) {
  db.prepare("DELETE FROM plans WHERE id = ?1").bindAll(planId).run();
}

nlohmann::json planJson(Database& db, const std::string& planId) {
  auto st = db.prepare(
      "SELECT id, title, description, is_public, status, owner_id, created_at FROM plans WHERE id = ?1");
  st.bind(1, planId);
  // A missing plan gives JSON null, which listPlans tests for to skip it.
  if (!st.step()) return nullptr;
  const auto description = st.optionalText(2);
  nlohmann::json plan = {{"id", st.text(0)},
                         {"title", st.text(1)},
                         {"description", description ? nlohmann::json(*description) : nlohmann::json(nullptr)},
                         {"isPublic", st.integer(3) != 0},
                         {"status", st.text(4)},
                         {"createdBy", st.text(5)},
                         {"createdAt", st.text(6)},
                         {"days", nlohmann::json::array()},
                         {"participants", nlohmann::json::array()}};
  auto days = db.prepare("SELECT day_number, title, verse_refs FROM plan_days WHERE plan_id = ?1 ORDER BY day_number");
  days.bind(1, planId);
  while (days.step()) {
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // array, so that day shows an empty list instead of failing the whole plan.
    auto refs = nlohmann::json::parse(days.text(2), nullptr, false);
    plan["days"].push_back({{"dayNumber", days.integer(0)},
                            {"title", days.text(1)},
                            {"verseRefs", refs.is_array() ? refs : nlohmann::json::array()}});
  }
  auto people = db.prepare(
      "SELECT p.user_id, u.display_name, p.current_day, p.joined_at FROM plan_participants p "
      "JOIN users u ON u.id = p.user_id WHERE p.plan_id = ?1 ORDER BY p.joined_at, p.rowid");
  people.bind(1, planId);
  while (people.step()) {
    plan["participants"].push_back({{"userId", people.text(0)},
                                    {"displayName", people.text(1)},
                                    {"currentDay", people.integer(2)},
                                    {"joinedAt", people.text(3)}});
  }
  return plan;
}

}  // namespace orlavex::server
