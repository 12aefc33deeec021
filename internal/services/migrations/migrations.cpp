#include "internal/services/migrations/migrations.h"

#include <cstdlib>

#include "lib/context/context.h"
#include "lib/flag/flag.h"
#include "lib/migrate/migrate.h"

namespace migrations {
namespace {
// Where the parsed switch is; null until DefineOption.
const bool* migrateOnly = nullptr;
}  // namespace

void DefineOption() {
  migrateOnly = flag::CommandLine().Bool("migrate", "apply the database migrations and exit");
}

error::Expected<void> Apply(mysql::DB& db) {
  // Start-up has no deadline, like the ping before it.
  ERROR_TRY(migrate::Apply(db, context::Background(), kDir));
  if (migrateOnly && *migrateOnly) std::exit(0);
  return {};
}

}  // namespace migrations
