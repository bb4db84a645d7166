// Reading-plan records shared by the REST handlers and the hub (which lets
// only a plan's participants into its group).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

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
// The full plan record with its days and participants.
nlohmann::json planJson(Database& db, const std::string& planId);

}  // namespace orlavex::server
