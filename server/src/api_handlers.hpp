// The handlers the route table calls, one per endpoint, grouped by the file
// that implements them. Each reads its path parameters and caller from the
// Call; api_routes.cpp says which method, path and policy leads to which.
#pragma once

#include "routes.hpp"

namespace orlavex::server::api {

// auth_api.cpp: accounts and the caller's own profile.
Answer registerAccount(const Call& call);
Answer login(const Call& call);
Answer refresh(const Call& call);
Answer logout(const Call& call);
Answer changePassword(const Call& call);
Answer registrationMode(const Call& call);
Answer getProfile(const Call& call);
Answer updateProfile(const Call& call);

// admin_api.cpp: user management and platform figures.
Answer listUsers(const Call& call);
Answer platformStats(const Call& call);
Answer updateUser(const Call& call);
Answer deleteUser(const Call& call);
Answer resetPassword(const Call& call);
Answer revokeSessions(const Call& call);
Answer getRegistration(const Call& call);
Answer setRegistration(const Call& call);

// notes_api.cpp
Answer listNotes(const Call& call);
Answer createNote(const Call& call);
Answer notesForVerse(const Call& call);
Answer updateNote(const Call& call);
Answer deleteNote(const Call& call);

// plans_api.cpp
Answer listPlans(const Call& call);
Answer createPlan(const Call& call);
Answer getPlan(const Call& call);
Answer deletePlan(const Call& call);
Answer joinPlan(const Call& call);
Answer recordPlanProgress(const Call& call);
Answer addPlanDay(const Call& call);
Answer publishPlan(const Call& call);
Answer archivePlan(const Call& call);

// community_api.cpp
Answer communityFeed(const Call& call);
Answer getPost(const Call& call);  // with its whole deck
Answer createPost(const Call& call);
Answer updatePost(const Call& call);
Answer deletePost(const Call& call);
Answer reportPost(const Call& call);

}  // namespace orlavex::server::api
