#pragma once

#include <utility>
#include <vector>

#include "lib/error/error.h"
#include "lib/mysql/rows.h"

namespace repositories {

// Reads every row of a query's result with scan(rows, record) into a list.
// The query's failure, the first row that cannot be read or a failure that
// ends the rows early gives that error and no list; the rows are closed on
// every way out.
template <class Record, class ScanRow>
error::Expected<std::vector<Record>> CollectRows(error::Expected<mysql::Rows> query, ScanRow scan) {
  ERROR_TRY_ASSIGN(mysql::Rows rows, std::move(query));
  std::vector<Record> list;
  while (rows.Next()) {
    Record record;
    ERROR_TRY(scan(rows, record));
    list.push_back(std::move(record));
  }
  ERROR_TRY(rows.Err());
  return list;
}

}  // namespace repositories
