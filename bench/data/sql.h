#pragma once

#include <string>
#include <string_view>

#include "bench/data/data_set.h"

namespace benchdata {

// `text` as a MariaDB string literal in quotes, escaped the way the
// server reads it under its default SQL mode (backslash escapes on).
std::string SqlString(std::string_view text);

// INSERT statements for the three tables of db/schema.sql, to run after the
// schema on an empty database; ids are given explicitly.
std::string ToSql(const DataSet& data);

}  // namespace benchdata
