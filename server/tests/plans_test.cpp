// Reading plans: building, publishing, joining, progress and ownership.
#include <gtest/gtest.h>

#include <array>

#include "support.hpp"

namespace orlavex::server::test {
namespace {

// Drives the plan endpoints through the test server and checks the statuses and JSON that come
// back. The fixture registers an owner and a member, and its helpers build plans with the same
// requests a client would send: create, add days from 1 upward, publish, and then others join. The
// single-topic tests take a plan or two through those steps, and the matrix test at the end
// repeats the operations for each listed pair of state and role, with a fresh plan for each check.
struct PlansTest : ::testing::Test {
  // Must stay above the accounts: members are initialised in the order of their declaration, and
  // both accounts register through this server.
  TestServer server;
  Account owner = server.registerUser("Olive", "olive@example.org");
  Account member = server.registerUser("Mark", "mark@example.org");

  std::string createPlan(bool isPublic = true) {
    // The padding around the title and the blank description are deliberate: the first test
    // expects the title back trimmed and the description as null.
    const auto r = server.post("/api/plans", owner.accessToken,
                               {{"title", " Gospels in 30 days "}, {"description", "  "}, {"isPublic", isPublic}});
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot stand in a
    // function that returns a value.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json()["id"];
  }
  // Hands back the reply unchecked, so the same helper serves days that should be accepted and
  // days that should be refused.
  Reply addDay(const std::string& id, int number, const std::string& token) {
    return server.post("/api/plans/" + id + "/days", token,
                       {{"dayNumber", number}, {"title", "Day " + std::to_string(number)}, {"verseRefs", {"JHN.1.1", "JHN.2.1"}}});
  }
  std::string activePlan(int days = 3) {
    const auto id = createPlan();
    // Days go in one by one from 1 and before publishing: a gap in the numbers is refused, and so
    // is publishing a plan without days.
    for (int d = 1; d <= days; ++d) addDay(id, d, owner.accessToken);
    EXPECT_EQ(server.post("/api/plans/" + id + "/publish", owner.accessToken).status, 200);
    return id;
  }
  // Looks the user up in the plan as the owner sees it, since the owner can read it in any state.
  // A user who is not in the list gives JSON null, and reading "currentDay" from that gives null
  // again, so a comparison with a number fails instead of throwing.
  nlohmann::json participant(const std::string& planId, const std::string& userId) {
    const auto plan = server.get("/api/plans/" + planId, owner.accessToken).json();
    for (const auto& p : plan["participants"])
      if (p["userId"] == userId) return p;
    return nullptr;
  }
};

TEST_F(PlansTest, ANewPlanIsADraftWithItsOwnerAsParticipant) {
  const auto id = createPlan();
  const auto plan = server.get("/api/plans/" + id, owner.accessToken).json();
  EXPECT_EQ(plan["title"], "Gospels in 30 days");
  EXPECT_EQ(plan["description"], nullptr);
  EXPECT_EQ(plan["status"], "Draft");
  EXPECT_EQ(plan["isPublic"], true);
  EXPECT_EQ(plan["createdBy"], owner.id);
  EXPECT_TRUE(plan["days"].empty());
  ASSERT_EQ(plan["participants"].size(), 1u);
  EXPECT_EQ(plan["participants"][0]["userId"], owner.id);
  EXPECT_EQ(plan["participants"][0]["displayName"], "Olive");
  // Days count from 1, so 0 stands for no progress yet.
  EXPECT_EQ(plan["participants"][0]["currentDay"], 0);
  EXPECT_EQ(server.get("/api/plans", owner.accessToken).json().size(), 1u);
  // A draft is nobody else's business.
  expectError(server.get("/api/plans/" + id, member.accessToken), 404);
  EXPECT_TRUE(server.get("/api/plans", member.accessToken).json().empty());
  // The title is more than zero characters long but blank, and is refused all the same.
  expectError(server.post("/api/plans", owner.accessToken, {{"title", " "}, {"isPublic", true}}), 400);
}

TEST_F(PlansTest, OnlyTheOwnerAddsDaysInOrder) {
  const auto id = createPlan();
  const auto first = addDay(id, 1, owner.accessToken);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["days"][0]["verseRefs"], nlohmann::json({"JHN.1.1", "JHN.2.1"}));
  expectError(addDay(id, 3, owner.accessToken), 409);  // day 2 comes next
  // Both bad requests carry the number that is due, 2, so the 400 comes from the verse list and
  // not from the order of days, which would answer 409.
  expectError(server.post("/api/plans/" + id + "/days", owner.accessToken,
                          {{"dayNumber", 2}, {"title", "x"}, {"verseRefs", nlohmann::json::array()}}),
              400);
  expectError(server.post("/api/plans/" + id + "/days", owner.accessToken,
                          {{"dayNumber", 2}, {"title", "x"}, {"verseRefs", {"John 3"}}}),
              400);
  // Day 2 is still free and the count is 2, so none of the three refused requests left a day
  // behind.
  EXPECT_EQ(addDay(id, 2, owner.accessToken).json()["days"].size(), 2u);
  // Publishing makes the plan visible to the member. On a draft the next request would answer 404
  // instead of 403.
  server.post("/api/plans/" + id + "/publish", owner.accessToken);
  expectError(addDay(id, 3, member.accessToken), 403);
}

TEST_F(PlansTest, PublishNeedsADraftWithDaysAndArchiveAnActivePlan) {
  const auto id = createPlan();
  // The plan is still a draft here, so what stops publishing is the lack of days. Line by line
  // below, one day is enough to lift that.
  expectError(server.post("/api/plans/" + id + "/publish", owner.accessToken), 409);
  expectError(server.post("/api/plans/" + id + "/archive", owner.accessToken), 409);
  addDay(id, 1, owner.accessToken);
  const auto published = server.post("/api/plans/" + id + "/publish", owner.accessToken);
  ASSERT_EQ(published.status, 200);
  EXPECT_EQ(published.json()["status"], "Active");
  expectError(server.post("/api/plans/" + id + "/publish", owner.accessToken), 409);
  expectError(server.post("/api/plans/" + id + "/archive", member.accessToken), 403);
  const auto archived = server.post("/api/plans/" + id + "/archive", owner.accessToken);
  ASSERT_EQ(archived.status, 200);
  EXPECT_EQ(archived.json()["status"], "Archived");
}

TEST_F(PlansTest, MembersJoinOnlyActivePublicPlans) {
  const auto privateId = createPlan(false);
  addDay(privateId, 1, owner.accessToken);
  // Published first, so that the 404 below is due to the plan being private and not to it being a
  // draft.
  server.post("/api/plans/" + privateId + "/publish", owner.accessToken);
  expectError(server.post("/api/plans/" + privateId + "/join", member.accessToken), 404);

  const auto id = activePlan();
  ASSERT_EQ(server.post("/api/plans/" + id + "/join", member.accessToken).status, 204);
  EXPECT_EQ(server.post("/api/plans/" + id + "/join", member.accessToken).status, 204);  // already in
  const auto plan = server.get("/api/plans/" + id, member.accessToken).json();
  // Owner and member make 2: the repeated join answered 204 but added no second entry.
  ASSERT_EQ(plan["participants"].size(), 2u);
  EXPECT_EQ(participant(id, member.id)["currentDay"], 0);
  // Two published plans exist by now, and the private one stays out of the member's list.
  EXPECT_EQ(server.get("/api/plans", member.accessToken).json().size(), 1u);

  const auto third = server.registerUser("Tess", "tess@example.org");
  server.post("/api/plans/" + id + "/archive", owner.accessToken);
  // The newcomer can see the archived plan but not enter it, hence 409 and not 404. Someone who
  // had joined earlier would still get 204, as the matrix shows.
  expectError(server.post("/api/plans/" + id + "/join", third.accessToken), 409);
  expectError(server.post("/api/plans/no-such-plan/join", third.accessToken), 404);
}

TEST_F(PlansTest, ProgressAdvancesTheParticipantsCurrentDay) {
  const auto id = activePlan(3);
  server.post("/api/plans/" + id + "/join", member.accessToken);
  ASSERT_EQ(server.post("/api/plans/" + id + "/progress", member.accessToken, {{"dayNumber", 1}}).status, 204);
  ASSERT_EQ(server.post("/api/plans/" + id + "/progress", member.accessToken, {{"dayNumber", 2}}).status, 204);
  EXPECT_EQ(participant(id, member.id)["currentDay"], 2);
  EXPECT_EQ(server.post("/api/plans/" + id + "/progress", member.accessToken, {{"dayNumber", 1}}).status, 204);
  EXPECT_EQ(participant(id, member.id)["currentDay"], 2);  // never moves back
  EXPECT_EQ(participant(id, owner.id)["currentDay"], 0);   // each participant has their own

  // The plan has 3 days, so 4 is the first number past its end.
  expectError(server.post("/api/plans/" + id + "/progress", member.accessToken, {{"dayNumber", 4}}), 400);
  // A number sent as a string is refused, not converted, even though day 2 exists.
  expectError(server.post("/api/plans/" + id + "/progress", member.accessToken, {{"dayNumber", "2"}}), 400);
  const auto outsider = server.registerUser("Out", "out@example.org");
  expectError(server.post("/api/plans/" + id + "/progress", outsider.accessToken, {{"dayNumber", 1}}), 403);
  server.post("/api/plans/" + id + "/archive", owner.accessToken);
  // Day 3 exists and the member has joined, so the archived state is the only ground left for
  // refusing.
  expectError(server.post("/api/plans/" + id + "/progress", member.accessToken, {{"dayNumber", 3}}), 409);
}

TEST_F(PlansTest, OnlyTheOwnerDeletes) {
  const auto id = activePlan(1);
  // Joining first puts the plan among the member's own, so the empty list at the end shows that
  // deletion takes it from participants too.
  server.post("/api/plans/" + id + "/join", member.accessToken);
  expectError(server.call("DELETE", "/api/plans/" + id, member.accessToken), 403);
  EXPECT_EQ(server.call("DELETE", "/api/plans/" + id, owner.accessToken).status, 204);
  expectError(server.get("/api/plans/" + id, owner.accessToken), 404);
  EXPECT_TRUE(server.get("/api/plans", member.accessToken).json().empty());
}

enum class Role { Owner, Participant, Stranger };
// Folds status and visibility into one value: ActivePrivate is a published plan that was created
// with isPublic false.
enum class State { Draft, Active, ActivePrivate, Archived };
// The order matters: the values index both the names in name(Op) and the status columns of
// kMatrix. A new operation needs its place in both, a case in run, and a higher count than 7 in
// the array and the loop.
enum class Op { Get, Join, Progress, AddDay, Publish, Archive, Delete };

const char* name(Role r) { return r == Role::Owner ? "owner" : r == Role::Participant ? "participant" : "stranger"; }
const char* name(State s) {
  switch (s) {
    case State::Draft: return "draft";
    case State::Active: return "active";
    case State::ActivePrivate: return "active private";
    case State::Archived: return "archived";
  }
  return "?";
}
const char* name(Op o) {
  // Indexed by the enum's value, so AddDay, which is 3, finds "add day".
  static const char* names[] = {"get", "join", "progress", "add day", "publish", "archive", "delete"};
  return names[static_cast<int>(o)];
}

// One row of the matrix. A row with too few statuses would still compile, with the rest filled
// with 0.
struct Expectation {
  State state;
  Role role;
  // Statuses in the order of Op.
  std::array<int, 7> status;
};

// Who may do what to a plan in each state. Drafts and private plans are
// invisible to everyone but their people (404); visible plans refuse
// non-owners' changes (403) and changes the state forbids (409).
const Expectation kMatrix[] = {
    //                                  get  join prog  day  pub  arch  del
    {State::Draft, Role::Owner,        {200, 204, 409, 200, 200, 409, 204}},
    {State::Draft, Role::Stranger,     {404, 404, 404, 404, 404, 404, 404}},
    {State::Active, Role::Owner,       {200, 204, 204, 200, 409, 200, 204}},
    {State::Active, Role::Participant, {200, 204, 204, 403, 403, 403, 403}},
    {State::Active, Role::Stranger,    {200, 204, 403, 403, 403, 403, 403}},
    {State::ActivePrivate, Role::Owner,    {200, 204, 204, 200, 409, 200, 204}},
    {State::ActivePrivate, Role::Stranger, {404, 404, 404, 404, 404, 404, 404}},
    {State::Archived, Role::Owner,       {200, 204, 409, 409, 409, 409, 204}},
    {State::Archived, Role::Participant, {200, 204, 409, 403, 403, 403, 403}},
    {State::Archived, Role::Stranger,    {200, 409, 403, 403, 403, 403, 403}},
};

TEST_F(PlansTest, EveryOperationFollowsTheOwnerParticipantStrangerMatrix) {
  // Stan joins no plan during setup. When the join operation is run as him it touches only that
  // check's plan, so he is a stranger again on the next one.
  const auto stranger = server.registerUser("Stan", "stan@example.org");
  // Builds a plan in the wanted state by the steps a client would take. Two days are added, so
  // that day 3 is the one due when run tries to add a day.
  const auto planIn = [&](State state) {
    const auto id = createPlan(state != State::ActivePrivate);
    addDay(id, 1, owner.accessToken);
    addDay(id, 2, owner.accessToken);
    if (state == State::Draft) return id;
    EXPECT_EQ(server.post("/api/plans/" + id + "/publish", owner.accessToken).status, 200);
    // The member could not join a private plan, which is why the matrix has no participant row for
    // it. The join also has to come before archiving, because an archived plan refuses newcomers.
    if (state != State::ActivePrivate) {
      EXPECT_EQ(server.post("/api/plans/" + id + "/join", member.accessToken).status, 204);
    }
    if (state == State::Archived) {
      EXPECT_EQ(server.post("/api/plans/" + id + "/archive", owner.accessToken).status, 200);
    }
    return id;
  };
  // Sends each operation with a valid body, day 1 for progress and day 3 for a new day, so that
  // the status depends on role and state alone.
  const auto run = [&](Op op, const std::string& id, const std::string& token) {
    const std::string path = "/api/plans/" + id;
    switch (op) {
      case Op::Get: return server.get(path, token);
      case Op::Join: return server.post(path + "/join", token);
      case Op::Progress: return server.post(path + "/progress", token, {{"dayNumber", 1}});
      case Op::AddDay: return addDay(id, 3, token);
      case Op::Publish: return server.post(path + "/publish", token);
      case Op::Archive: return server.post(path + "/archive", token);
      case Op::Delete: return server.call("DELETE", path, token);
    }
    return Reply{};
  };

  for (const auto& row : kMatrix) {
    const std::string& token = row.role == Role::Owner         ? owner.accessToken
                               : row.role == Role::Participant ? member.accessToken
                                                               : stranger.accessToken;
    for (int o = 0; o < 7; ++o) {
      const auto op = static_cast<Op>(o);
      SCOPED_TRACE(std::string(name(row.role)) + " / " + name(op) + " on a " + name(row.state) + " plan");
      // A new plan for each of the 70 checks, 10 rows by 7 operations, because publishing,
      // archiving or deleting would spoil the plan for the next one.
      const auto id = planIn(row.state);
      // Read with the owner's token whatever the role under test, since a stranger would get only
      // a 404 for drafts and private plans.
      const auto before = server.get("/api/plans/" + id, owner.accessToken).body;
      const auto reply = run(op, id, token);
      const int expected = row.status[o];
      if (expected >= 400) {
        expectError(reply, expected);
        // A refusal changes nothing.
        EXPECT_EQ(server.get("/api/plans/" + id, owner.accessToken).body, before);
      } else {
        EXPECT_EQ(reply.status, expected) << reply.body;
      }
    }
  }
}

}  // namespace
}  // namespace orlavex::server::test
