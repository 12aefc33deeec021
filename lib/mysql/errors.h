#pragma once

#include "lib/error/error.h"

namespace mysql {

// ErrNoRows is what QueryRow's Scan returns when the query matched no row.
// Compare by identity (err == mysql::ErrNoRows), never by its text.
inline const error::Error ErrNoRows = error::Error::Distinguished("sql: no rows in result set");

}  // namespace mysql
