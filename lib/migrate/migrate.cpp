/*
 * Brings a database up to date with a folder of SQL files and keeps a table of the names already
 * run. Apply drives it: List gives the files checked and sorted, TableExists and Recorded tell
 * which names the database holds, and each remaining file is read, cut by SplitStatements,
 * executed piece by piece and noted by Record. A name is recorded only after its last statement
 * succeeded, so a run that stops halfway begins that file again from its first statement. The
 * functions share no state but the database.
 */
#include "lib/migrate/migrate.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace migrate {
namespace {

namespace fs = std::filesystem;

bool IsLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// NNNN-what.sql: four digits, a hyphen, and words of [a-z0-9] joined by
// single hyphens.
bool IsMigrationName(std::string_view name) {
  constexpr std::string_view kExtension = ".sql";
  // The shortest name that passes is 10 bytes, such as "0001-a.sql". This test must come first: it
  // makes name[0] to name[4] exist and leaves `words` at least one byte, which front() and back()
  // need.
  if (name.size() < 4 + 1 + 1 + kExtension.size() || !name.ends_with(kExtension)) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  if (name[4] != '-') return false;
  // "0001-add-id.sql" has 15 bytes, so this takes 15 - 5 - 4 = 6 of them: "add-id".
  const std::string_view words = name.substr(5, name.size() - 5 - kExtension.size());
  if (words.front() == '-' || words.back() == '-' || words.find("--") != std::string_view::npos) return false;
  return std::all_of(words.begin(), words.end(), [](char c) { return c == '-' || IsLowerOrDigit(c); });
}

// The server's message on one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // in a message would turn into blanks.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

error::Error Failed(const File& file, std::string_view message) {
  return error::Error("migration " + file.name + ": " + OneLine(std::string(message)));
}

error::Expected<std::string> ReadText(const File& file) {
  std::ifstream in(file.path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Only `in` is tested: a failed open has set its failbit, while inserting an empty buffer marks
  // `text` alone, so an empty file gives an empty string and no error.
  if (!in) return std::unexpected(Failed(file, "cannot read " + file.path.string()));
  return text.str();
}

error::Expected<bool> TableExists(mysql::DB& db, const context::Context& ctx) {
  std::int64_t count = 0;
  ERROR_TRY(db.QueryRow(ctx,
                        "SELECT COUNT(*) FROM information_schema.TABLES"
                        " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
                        kTable)
                .Scan(count));
  return count > 0;
}

error::Expected<std::set<std::string, std::less<>>> Recorded(mysql::DB& db, const context::Context& ctx) {
  std::set<std::string, std::less<>> names;
  ERROR_TRY_ASSIGN(mysql::Rows rows, db.Query(ctx, "SELECT name FROM " + std::string(kTable)));
  while (rows.Next()) {
    std::string name;
    ERROR_TRY(rows.Scan(name));
    names.insert(std::move(name));
  }
  // A read that broke off would otherwise pass for a complete, shorter list, and the files missing
  // from it would run again.
  ERROR_TRY(rows.Err());
  return names;
}

error::Expected<void> CreateTable(mysql::DB& db, const context::Context& ctx) {
  ERROR_TRY(db.Exec(ctx, "CREATE TABLE IF NOT EXISTS " + std::string(kTable) +
                             " (\n"
                             "  name VARCHAR(255) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n"
                             "  applied_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                             "  PRIMARY KEY (name)\n"
                             ") ENGINE=InnoDB"));
  return {};
}

// On Galera, when two nodes record the same file at once, one of the two
// inserts fails certification (a deadlock error) although the row is there
// by then, or is about to be: such a failure is tried again, briefly.
error::Expected<void> Record(mysql::DB& db, const context::Context& ctx, const File& file) {
  constexpr int kAttempts = 3;
  const std::string insert = "INSERT IGNORE INTO " + std::string(kTable) + " (name) VALUES (?)";
  // The loop ends by a success or by the third failure, which returns before the sleep, so it
  // sleeps at most twice, 200 ms in all.
  for (int attempt = 1;; ++attempt) {
    auto noted = db.Exec(ctx, insert, file.name);
    if (noted) return {};
    if (attempt == kAttempts) return std::unexpected(Failed(file, noted.error().Text()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

error::Expected<std::vector<File>> List(const fs::path& dir) {
  std::vector<File> files;
  std::error_code failure;
  fs::directory_iterator entries(dir, failure);
  if (failure) return error::Fail("migrations: " + dir.string() + ": " + failure.message());
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".sql")) continue;
    if (!IsMigrationName(name)) {
      return error::Fail("migrations: " + name + " is not named NNNN-what.sql (lower case)");
    }
    files.push_back({std::move(name), entry.path()});
  }
  // Four digits in front make the order of names the order of numbers and put equal numbers side
  // by side, so the loop below need compare neighbours only: "0002-a.sql" next to "0002-b.sql" is
  // refused.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (files[i].name.compare(0, 4, files[i - 1].name, 0, 4) == 0) {
      return error::Fail("migrations: " + files[i - 1].name + " and " + files[i].name + " share a number");
    }
  }
  return files;
}

error::Expected<std::vector<std::string>> Apply(mysql::DB& db, const context::Context& ctx,
                                                const fs::path& dir) {
  ERROR_TRY_ASSIGN(const std::vector<File> files, List(dir));
  ERROR_TRY_ASSIGN(const bool exists, TableExists(db, ctx));
  // Stays empty when there is no table yet, which makes every file pending.
  std::set<std::string, std::less<>> recorded;
  if (exists) {
    ERROR_TRY_ASSIGN(recorded, Recorded(db, ctx));
  }

  // Points into `files`, which is const and lives until Apply returns.
  std::vector<const File*> pending;
  for (const File& file : files) {
    if (!recorded.contains(file.name)) pending.push_back(&file);
  }
  if (pending.empty()) return std::vector<std::string>{};
  if (!exists) ERROR_TRY(CreateTable(db, ctx));

  std::vector<std::string> applied;
  for (const File* file : pending) {
    ERROR_TRY_ASSIGN(const std::string text, ReadText(*file));
    for (const std::string& statement : SplitStatements(text)) {
      auto ran = db.Exec(ctx, "SET STATEMENT sql_mode='NO_ENGINE_SUBSTITUTION' FOR " + statement);
      if (!ran) return std::unexpected(Failed(*file, ran.error().Text()));
    }
    // A file without statements (empty, or comments only) skips the loop above and is still
    // recorded, so it is not pending next time.
    ERROR_TRY(Record(db, ctx, *file));
    applied.push_back(file->name);
  }
  return applied;
}

}  // namespace migrate
