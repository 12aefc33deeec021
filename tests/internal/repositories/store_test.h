#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "lib/mysql/db.h"
#include "tests/support/mariadb/mariadb.h"

// A fresh test database and a pool over it for every test.
class StoreTest : public testsupport::mariadb::PoolTest {};
