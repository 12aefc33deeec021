// The audit line of an admin write: what it names, and that request texts
// cannot break it into more lines or forge its fields.
#include <gtest/gtest.h>

#include <string>

#include "internal/services/handler/admin/audit.h"

namespace {

TEST(AuditLine, NamesTheWriteAndItsOutcome) {
  const error::Expected<void> ok;
  const error::Expected<void> refused = error::Fail("Error 1644: tags are\nfrozen");
  const struct {
    const char* name;
    std::string line, expected;
  } cases[] = {
      {"success", admin::AuditLine("tag edit", 7, "seven", "admin", "203.0.113.5", ok),
       R"(admin write: tag edit id=7 slug="seven" user="admin" client=203.0.113.5: ok)"},
      {"failure without an id", admin::AuditLine("tag add", std::nullopt, "new", "admin", "::1", refused),
       R"(admin write: tag add id=? slug="new" user="admin" client=::1: failed: Error 1644: tags are\x0afrozen)"},
      {"request texts escaped", admin::AuditLine("tag add", 1, "a\"\r\nb\\", "ad\x7fmin", "", ok),
       R"(admin write: tag add id=1 slug="a\"\x0d\x0ab\\" user="ad\x7fmin" client=unknown: ok)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.name;
}

}  // namespace
