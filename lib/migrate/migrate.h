#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context/context.h"
#include "lib/error/error.h"
#include "lib/mysql/db.h"

namespace migrate {

// One migration: a file NNNN-what.sql of a migrations folder.
struct File {
  std::string name;  // "0001-article-markdown.sql", the key it is recorded under
  std::filesystem::path path;
};

// The migration files of `dir` in the order of their numbers. Every file
// whose name ends in ".sql" must be named NNNN-what.sql (four digits, a
// hyphen, then words of lower-case letters and digits joined by hyphens) and
// no two may share a number; other files (a README) are ignored. A folder
// that cannot be read is an error naming it.
error::Expected<std::vector<File>> List(const std::filesystem::path& dir);

// The statements of a migration file: its text cut at every ";" outside
// quotes ('...', "...", `...`) and comments ("-- ", "#", "/* */"), each
// without the blanks and comments before and after it; pieces that hold
// nothing else are dropped. Executable comments ("/*! */", "/*M! */") count
// as statement text. There is no DELIMITER command.
std::vector<std::string> SplitStatements(std::string_view sql);

// The table that lists the applied files, one row per file name.
inline constexpr std::string_view kTable = "schema_migrations";

// Applies, in order, the files of `dir` that schema_migrations does not list
// yet, statement by statement, and records each (INSERT IGNORE) once all of
// its statements succeeded; returns the names applied.
//
// - The table is created (InnoDB, the file name as its primary key) only
//   when a file is pending: on a database that is up to date Apply only
//   reads, so a login without CREATE and ALTER can start on it.
// - Nothing is locked (Galera refuses GET_LOCK and LOCK TABLES): processes
//   that start together may apply one file at the same time, so every
//   statement must be idempotent (CREATE TABLE IF NOT EXISTS, ADD COLUMN IF
//   NOT EXISTS), and a file whose later statement could fail after an
//   earlier one took effect should hold one statement only.
// - Each statement runs as "SET STATEMENT sql_mode='NO_ENGINE_SUBSTITUTION'
//   FOR ...": a table that must be copied is copied as it stands (rows that
//   a strict mode would refuse today, such as zero dates, do not stop it),
//   and no table is made with another engine than the one it names. No
//   session state carries over from one statement to the next (the pool may
//   run each on another connection), so files hold no SET of their own.
// - The first failure ends it with "migration NAME: MESSAGE" on one line
//   (the server's line breaks turned into blanks); the files applied before
//   stay recorded, the failing one is not.
error::Expected<std::vector<std::string>> Apply(mysql::DB& db, const context::Context& ctx,
                                                const std::filesystem::path& dir);

}  // namespace migrate
