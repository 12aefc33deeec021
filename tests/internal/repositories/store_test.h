#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "lib/mysql/db.h"
#include "tests/support/mariadb/mariadb.h"

// A fresh test database and a pool over it for every test.
class StoreTest : public testsupport::mariadb::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    auto opened = mysql::Open(settings().MysqlConfig());
    ASSERT_TRUE(opened) << opened.error().Text();
    db = *opened;
  }

  context::Context ctx = context::Background();
  std::shared_ptr<mysql::DB> db;
};
