#pragma once
// How a native command is declared. A new command goes beside its feature in
// src/commands/<feature>/ (verses, notes, credentials, ...): write its body as
// a plain function of typed arguments, add one line to that feature's
// `...Commands()` list, e.g.
//
//   databaseCommand("get_chapter", getChapterBody,
//                   param<std::string>("book"), param<std::uint32_t>("chapter"), param<std::string>("translation"))
//
// and, for a new feature, add its list to the table in src/lib/commands.cpp.
// The builders decode the arguments in the listed order (the first bad one
// answers the bridge's text and nothing runs), obtain the database when the
// command needs it, and turn the body's Result into the JSON reply.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/app_state.h"
#include "lib/args.h"
#include "lib/bridge.h"
#include "lib/database_setup.h"

namespace orlavex {

using bridge::ReplyFn;

struct CommandEntry {
  const char* name;
  // Runs on the main thread and answers at once.
  std::function<Result<Json>(AppState&, const Args&)> sync;
  // Answers later through the reply, from any thread (the shell brings the
  // reply back to the page's thread).
  std::function<void(AppState&, const Args&, ReplyFn)> async;
};

template <typename T>
struct Param {
  const char* key;
};
template <typename T>
constexpr Param<T> param(const char* key) {
  return Param<T>{key};
}

// --- replies: a body's value as the JSON the page receives ---

inline Json toJson(Unit) { return Json(nullptr); }
inline Json toJson(std::string text) { return Json(std::move(text)); }
inline Json toJson(bool flag) { return Json(flag); }
inline Json toJson(Json value) { return value; }
template <typename T>
Json toJson(std::optional<T> value) {
  return value ? toJson(std::move(*value)) : Json(nullptr);
}
template <typename T>
Json toJson(std::vector<T> values) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(values.size());
  for (auto& value : values) list.push_back(toJson(std::move(value)));
  return list;
}

template <typename T>
Result<Json> asReply(Result<T> result) {
  if (!result) return fail(result.error());
  return toJson(std::move(*result));
}

namespace detail {

// Decodes the parameters one by one and finally calls `body` with them all.
template <typename Body>
auto withDecoded(const Args&, Body&& body) {
  return body();
}
template <typename Body, typename T, typename... Rest>
auto withDecoded(const Args& args, Body&& body, Param<T> first, Param<Rest>... rest)
    -> decltype(body(std::declval<T>(), std::declval<Rest>()...)) {
  auto value = args.get<T>(first.key);
  if (!value) return fail(value.error());
  return withDecoded(args, [&](Rest... others) { return body(std::move(*value), std::move(others)...); }, rest...);
}

}  // namespace detail

// A command over the shared state: body(AppState&, T...) → Result<X>.
template <typename... T, typename Body>
CommandEntry command(const char* name, Body body, Param<T>... params) {
  return {name, [body, params...](AppState& state, const Args& args) -> Result<Json> {
            return detail::withDecoded(
                args, [&](T... values) { return asReply(body(state, std::move(values)...)); }, params...);
          }};
}

// A command over the local database: body(database::DbState&, T...) → Result<X>.
// The arguments are decoded before the database is asked for: bad ones are
// answered at once. The body runs at once when the database is ready, else
// once its set-up has finished (lib/database_setup.h).
template <typename... T, typename Body>
CommandEntry databaseCommand(const char* name, Body body, Param<T>... params) {
  return {name, nullptr, [body, params...](AppState& state, const Args& args, ReplyFn reply) {
            auto decoded = detail::withDecoded(
                args,
                [&](T... values) -> Result<Unit> {
                  withDatabase(state, [body, reply, ... values = std::move(values)](Result<database::DbState*> db) mutable {
                    if (!db) return reply(fail(db.error()));
                    // Answered later, outside dispatch: a body's exception becomes its reply here.
                    try {
                      reply(asReply(body(**db, std::move(values)...)));
                    } catch (const std::exception& e) {
                      reply(fail(e.what()));
                    }
                  });
                  return Unit{};
                },
                params...);
            if (!decoded) reply(fail(decoded.error()));
          }};
}

// A command that answers later: body(AppState&, ReplyFn, T...). A decoding
// failure is answered at once.
template <typename... T, typename Body>
CommandEntry asyncCommand(const char* name, Body body, Param<T>... params) {
  return {name, nullptr, [body, params...](AppState& state, const Args& args, ReplyFn reply) {
            auto started = detail::withDecoded(
                args,
                [&](T... values) -> Result<Unit> {
                  body(state, reply, std::move(values)...);
                  return Unit{};
                },
                params...);
            if (!started) reply(fail(started.error()));
          }};
}

}  // namespace orlavex
