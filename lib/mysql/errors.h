#pragma once

#include "lib/error/error.h"

namespace mysql {

// ErrNoRows is what QueryRow's Scan returns when the query matched no row.
// Compare by identity (err == mysql::ErrNoRows), never by its text.
inline const error::Error ErrNoRows = error::Error::Distinguished("sql: no rows in result set");

// ErrDeadline is what a call returns when its context's deadline has passed
// before its statement could start: at the call, or while it waited for a
// free connection. Compare by identity, like ErrNoRows.
inline const error::Error ErrDeadline = error::Error::Distinguished("sql: request deadline exceeded");

// ErrBusy is what a call returns at once when every connection is in use
// and Options::MaxWaiting calls wait already: the server is not keeping up,
// and waiting longer would only tie up the caller. Compare by identity.
inline const error::Error ErrBusy = error::Error::Distinguished("sql: every connection busy");

// ErrDuplicateKey is what a transaction's statement returns when the server
// refused it for a duplicate value of a unique key (server error 1062).
inline const error::Error ErrDuplicateKey = error::Error::Distinguished("Error 1062: duplicate entry");

// ErrDeadlock and ErrLockWaitTimeout are what a statement returns when the
// server gave up on its locks: it found a deadlock and rolled the
// transaction back (error 1213), or waited longer than
// innodb_lock_wait_timeout (error 1205). Either may well succeed when run
// again from the start; DB::Transact does that once.
inline const error::Error ErrDeadlock =
    error::Error::Distinguished("Error 1213: deadlock found when trying to get lock");
inline const error::Error ErrLockWaitTimeout =
    error::Error::Distinguished("Error 1205: lock wait timeout exceeded");

// Whether err is ErrDeadlock or ErrLockWaitTimeout.
inline bool IsLockConflict(const error::Error& err) {
  return err.Is(ErrDeadlock) || err.Is(ErrLockWaitTimeout);
}

}  // namespace mysql
