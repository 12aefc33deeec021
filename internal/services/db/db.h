#pragma once

#include <cstdint>
#include <memory>

#include "internal/interfaces/env.h"
#include "lib/error/error.h"
#include "lib/mysql/db.h"

namespace db {

// Init opens the one connection pool of the process from the settings
// (ConnectionConfig and PoolOptions) and pings it, so that start-up fails
// early on a malformed setting, an unreachable server, refused credentials
// or an unknown database, with the client's own error for the last three.
// A malformed setting is an error before anything is opened. The pool is
// never closed.
error::Expected<std::shared_ptr<mysql::DB>> Init(const interfaces::IEnv& env);

// Whom to log in as and where: DB_USER, DB_PASSWORD, DB_HOST, DB_PORT and
// DB_NAME taken as they are (no trimming), except that a bracketed IPv6
// host ("[::1]") loses its brackets. An empty DB_PORT is port 0, which the
// ping reports; any other DB_PORT that is not a number from 1 to 65535 is an
// error naming the setting.
error::Expected<mysql::Config> ConnectionConfig(const interfaces::IEnv& env);

// The pool's bounds: lib/mysql's defaults (connect 5 s, read and write 30 s,
// two idle, 30 s wait for a connection) with DB_MAX_OPEN_CONNS as the cap
// of open connections (0: no cap).
mysql::Options PoolOptions(const interfaces::IEnv& env);

}  // namespace db
