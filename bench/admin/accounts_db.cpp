// The administration benchmark's database side: fills a running server's
// database with accounts (one transaction, so a hundred thousand take
// seconds), and times the bare SQL behind a user page (the count and the
// page itself) so the server and the browser can be compared with it.
//   bench_admin_db seed DB COUNT
//   bench_admin_db time DB SEARCH PAGE SAMPLES   -> prints the median in milliseconds
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fills the users table with generated accounts, or times the SQL behind one user page, over a
// single SQLite connection opened in main. Seeding does all its inserts through one reused
// statement inside one transaction. Timing calls timePage once per sample and prints the middle
// duration. Setup, insert and count results go through check, which ends the process on an error,
// so a failed seed never reaches COMMIT and leaves no accounts behind.
void check(int rc, sqlite3* db, const char* what) {
  // Three codes count as success because exec and prepare return SQLITE_OK, while a step returns
  // SQLITE_ROW or SQLITE_DONE.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

int seed(sqlite3* db, int count) {
  sqlite3_busy_timeout(db, 10000);
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here, within the
  // ten-second timeout, and not partway through the inserts.
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO users (id, email, display_name, password_hash, role, is_email_verified, "
                           "is_active, created_at, last_login_at) VALUES (?1, ?2, ?3, 'x', ?4, 1, ?5, ?6, NULL)",
                           -1, &st, nullptr),
        db, "prepare");
  const char* roles[] = {"Member", "Member", "Member", "Presenter", "Pastor"};
  const char* first[] = {"Anna", "Ben", "Clara", "David", "Esther", "Felix", "Grace", "Henry", "Iris", "Jonas"};
  const char* last[] = {"Meyer", "Okafor", "Lindqvist", "Moreau", "Santos", "Novak", "Kowalski", "Haddad"};
  char id[40], email[80], name[80], created[40];
  for (int i = 0; i < count; ++i) {
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", i, i);
    std::snprintf(email, sizeof email, "member%06d@parish%03d.example.org", i, i % 400);
    std::snprintf(name, sizeof name, "%s %s %d", first[i % 10], last[(i / 10) % 8], i);
    // The day stays within 1 to 28, so it is valid in February too. The timestamps repeat every
    // 840 accounts.
    std::snprintf(created, sizeof created, "2024-%02d-%02dT%02d:%02d:00.000Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, email, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, name, -1, SQLITE_TRANSIENT);
    // The role literals outlive the statement, so SQLite may keep the pointer; the buffers above
    // are rewritten each round and are bound as copies.
    sqlite3_bind_text(st, 4, roles[i % 5], -1, SQLITE_STATIC);
    // Accounts whose index divides by nine, starting with 0, are inactive.
    sqlite3_bind_int(st, 5, i % 9 != 0);
    sqlite3_bind_text(st, 6, created, -1, SQLITE_TRANSIENT);
    check(sqlite3_step(st), db, "insert");
    // A stepped statement must be reset before it can be bound again.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  return 0;
}

// The same two statements the server runs for a page: how many match, and the page.
double timePage(sqlite3* db, const std::string& search, int page) {
  const bool searching = !search.empty();
  const std::string where = searching ? " WHERE rowid IN (SELECT rowid FROM users_search WHERE users_search MATCH ?1)" : "";
  // The quotes turn the words into one full-text phrase: anna meyer matches as a sequence, not as
  // two separate terms.
  const std::string phrase = "\"" + search + "\"";
  // The clock starts before the first prepare, so compiling both statements is part of the
  // measured time.
  const auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* count = nullptr;
  check(sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM users" + where).c_str(), -1, &count, nullptr), db, "count");
  if (searching) sqlite3_bind_text(count, 1, phrase.c_str(), -1, SQLITE_TRANSIENT);
  check(sqlite3_step(count), db, "count");
  sqlite3_finalize(count);
  sqlite3_stmt* rows = nullptr;
  // Creation times can repeat, so rowid breaks ties and keeps page boundaries stable.
  const std::string sql =
      "SELECT id, email, display_name, password_hash, role, church_id, is_email_verified, is_active, session_version, "
      "created_at, last_login_at, password_kind FROM users" + where +
      (searching ? " ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3"
                 : " ORDER BY created_at DESC, rowid DESC LIMIT ?1 OFFSET ?2");
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr), db, "page");
  // The search phrase, when present, takes ?1 and shifts LIMIT and OFFSET up by one, matching the
  // SQL above.
  int next = 1;
  if (searching) sqlite3_bind_text(rows, next++, phrase.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(rows, next++, 25);
  // Pages count from 1: page 3 skips 50 rows.
  sqlite3_bind_int(rows, next, (page - 1) * 25);
  while (sqlite3_step(rows) == SQLITE_ROW) {
    // Reads all twelve selected columns as text, so the time includes fetching the values.
    for (int c = 0; c < 12; ++c) sqlite3_column_text(rows, c);
  }
  sqlite3_finalize(rows);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s seed DB COUNT | time DB SEARCH PAGE SAMPLES\n", argv[0]);
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[2], &db) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 10000);
  const std::string mode = argv[1];
  if (mode == "seed") return seed(db, std::atoi(argv[3]));
  if (mode == "time" && argc >= 6) {
    std::vector<double> samples;
    for (int i = 0, n = std::atoi(argv[5]); i < n; ++i) samples.push_back(timePage(db, argv[3], std::atoi(argv[4])));
    std::sort(samples.begin(), samples.end());
    // With an even number of samples this is the upper of the two middle values: index 2 of 4.
    std::printf("%.3f\n", samples[samples.size() / 2]);
    return 0;
  }
  return 2;
}
