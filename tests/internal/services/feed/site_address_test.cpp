/*
 * Runs tables of settings through feed::SiteAddress, whose result holds either the normalised
 * address or an error text. Accepted settings lose outer blanks and trailing slashes, and a blank
 * setting yields the default address.
 */
#include "internal/services/feed/site_address.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteAddressTest, TrimsAndDropsTheTrailingSlash) {
  // Only the scheme changes case: "HTTP" becomes "http" while "Example.org:8080" keeps its capital
  // and its port.
  const struct {
    const char* setting;
    const char* want;
  } cases[] = {
      {"", "https://vellumwick.ru"},
      {" \t\r\n", "https://vellumwick.ru"},
      {"https://example.org", "https://example.org"},
      {"  https://example.org//\r", "https://example.org"},
      {"HTTP://Example.org:8080/", "http://Example.org:8080"},
      {"https://example.org/blog/", "https://example.org/blog"},
      {"https://example.org/a&b%20c", "https://example.org/a&b%20c"},
  };
  for (const auto& c : cases) {
    auto got = feed::SiteAddress(c.setting);
    // ASSERT, since the next check dereferences the result.
    ASSERT_TRUE(got) << c.setting << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.setting;
  }
}

TEST(SiteAddressTest, RejectsWhatIsNoHttpAddress) {
  for (const char* bad :
       {"example.org", "ftp://example.org", "javascript:alert(1)", "https://", "https:///x",
        "https://exa mple.org", "https://example.org/?q=1", "https://example.org/#top",
        "https://ex\"ample.org", "https://ex<ample.org", "https://пример.рф", "https://example.org\n/x"}) {
    auto got = feed::SiteAddress(bad);
    ASSERT_FALSE(got) << bad;
    // The error has to name the setting that must be corrected.
    EXPECT_NE(got.error().Text().find("SITE_URL"), std::string::npos) << got.error().Text();
  }
}

}  // namespace
