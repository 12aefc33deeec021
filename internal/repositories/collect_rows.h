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
error::Expected<std::vector<Record>> CollectRows(error::Expected<mysql::Rows> rows, ScanRow scan) {
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Record> list;
  while (rows->Next()) {
    Record record;
    if (auto read = scan(*rows, record); !read) return std::unexpected(std::move(read.error()));
    list.push_back(std::move(record));
  }
  if (auto ended = rows->Err(); !ended) return std::unexpected(std::move(ended.error()));
  return list;
}

}  // namespace repositories
