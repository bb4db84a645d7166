// Reading plans as stored: every SQL statement about plans, their days and
// participants lives here, shared by the REST handlers and the hub (which lets
// only a plan's participants into its group).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage.hpp"

namespace orlavex::server {

struct PlanRow {
  std::string id;
  std::string ownerId;
  std::string status;
  bool isPublic = false;
};

// A plan the user may see: their own, one they take part in, or a public one
// that has left the draft stage. Anything else reads as absent.
std::optional<PlanRow> findVisiblePlan(Database& db, const std::string& planId, const std::string& userId);
bool isParticipant(Database& db, const std::string& planId, const std::string& userId);
std::int64_t dayCount(Database& db, const std::string& planId);
// Plans the user owns or takes part in, newest first.
std::vector<std::string> planIdsOf(Database& db, const std::string& userId);
std::int64_t ownedPlanCount(Database& db, const std::string& userId);

struct NewPlan {
  std::string id, ownerId, title;
  std::optional<std::string> description;
  bool isPublic = false;
  std::string createdAt;
};
// A draft plan with its owner as its first participant.
void insertPlan(Database& db, const NewPlan& plan);
void addParticipant(Database& db, const std::string& planId, const std::string& userId, const std::string& joinedAt);
// Completing day N means N days are done; an earlier day never moves progress back.
void recordDayDone(Database& db, const std::string& planId, const std::string& userId, std::int64_t day);
void insertPlanDay(Database& db, const std::string& planId, std::int64_t dayNumber, const std::string& title,
                   const std::vector<std::string>& verseRefs);
void setPlanStatus(Database& db, const std::string& planId, const std::string& status);
void deletePlan(Database& db, const std::string& planId);

// The full plan record with its days and participants.
nlohmann::json planJson(Database& db, const std::string& planId);

}  // namespace orlavex::server
