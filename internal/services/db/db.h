#pragma once

#include <cstdint>
#include <memory>

#include "internal/interfaces/env.h"
#include "lib/error/error.h"
#include "lib/mysql/db.h"

namespace db {

// Init opens the one connection pool of the process from the settings
// (DB_USER, DB_PASSWORD, DB_HOST, DB_PORT, DB_NAME, taken as they are, into
// "user:password@tcp(host:port)/name") and pings it, so that start-up fails
// early on a bad string, an unreachable server, refused credentials or an
// unknown database, with the client's own error. The pool is never closed.
// DB_MAX_OPEN_CONNS caps the open connections (default 64, 0: no cap); a
// value that is not a whole number is an error before anything is opened.
inline constexpr std::int64_t kDefaultMaxOpenConns = 64;

error::Expected<std::shared_ptr<mysql::DB>> Init(const interfaces::IEnv& env);

}  // namespace db
