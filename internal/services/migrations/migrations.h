#pragma once

#include <string_view>

#include "lib/error/error.h"
#include "lib/mysql/db.h"

namespace migrations {

// The blog's migration files, relative to the working directory (cmd/app):
// db/migrations of the site tree, beside db/schema.sql, the base every
// fresh database starts from.
inline constexpr std::string_view kDir = "../../db/migrations";

// Defines the switch "-migrate" (apply the migrations and exit) on the
// process's command line. main calls it before the command line is parsed.
void DefineOption();

// Applies the files of kDir that the database has not recorded yet (see
// migrate::Apply); the first failure is returned as one line naming the
// file. Start-up calls it right after the database answered its ping and
// before anything reads. With "-migrate" given, the process ends here with
// exit status 0 once everything is applied, printing nothing, the way
// "-help" ends it in the option parser.
error::Expected<void> Apply(mysql::DB& db);

}  // namespace migrations
