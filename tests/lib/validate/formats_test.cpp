/*
 * Pins down which texts four format checks accept, from the broad IsURI to the stricter
 * IsWebAddress, and IsEmail for addresses. Each test walks a table of texts with the expected
 * answer and goes on after a mismatch, so one run shows all wrong rows. The text is printed in
 * quotes, which keeps empty texts and leading spaces visible.
 */
#include "lib/validate/formats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string text;
  bool ok;
};

// A fragment may follow a path but cannot stand alone, so "/img/a.png#top" passes and "#top" does
// not. "/100%" fails because a percent sign needs two hex digits after it.
TEST(IsURI, AbsoluteURIOrAbsolutePathBeforeFragment) {
  const Case cases[] = {
      {"/img/a.png", true},
      {"/", true},
      {"/img/a.png?w=10", true},
      {"/img/a.png#top", true},
      {"http://example.com/a.png", true},
      {"https://example.com/a%20b.png?x=1#frag", true},
      {"mailto:admin@example.com", true},
      {"urn:isbn:0451450523", true},
      {"a.png", false},
      {"img/a.png", false},
      {"", false},
      {"#top", false},
      {"/img/a b.png", false},
      {"http://exa mple.com/", false},
      {"/100%", false},
      {"//", true},
  };
  for (const Case& c : cases) EXPECT_EQ(validate::IsURI(c.text), c.ok) << '"' << c.text << '"';
}

TEST(IsURL, AbsoluteWithHostOrPath) {
  const Case cases[] = {
      {"https://example.com", true},
      {"http://example.com/a?b#c", true},
      {"mailto:a@example.com", true},
      {"http://", false},
      {"example.com", false},
      {"/path", false},
      {"", false},
      {"https://exa mple.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validate::IsURL(c.text), c.ok) << '"' << c.text << '"';
}

// "//" and "/\" at the start are refused although they look like site paths, because browsers read
// both as the beginning of another host. "https:/a.png" has one slash and so names no host.
TEST(IsWebAddress, HttpOrHttpsWithAHostOrASitePath) {
  const Case cases[] = {
      {"https://cdn.example.com/a.png", true},
      {"http://example.com:8080/a.png?w=10#top", true},
      {"HTTPS://EXAMPLE.COM/A.PNG", true},
      {"/img/a.png", true},
      {"/img/a.png?w=10#top", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {" javascript:alert(1)", false},
      {"data:image/png;base64,AAAA", false},
      {"vbscript:msgbox", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/a.png", false},
      {"https:/a.png", false},
      {"https://", false},
      {"//evil.example/a.png", false},
      {"/\\evil.example/a.png", false},
      {"a.png", false},
      {"/img/a b.png", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validate::IsWebAddress(c.text), c.ok) << '"' << c.text << '"';
}

// A domain without a dot is accepted, as in "a@localhost", but empty labels and a label that
// starts with a hyphen are not.
TEST(IsEmail, HtmlFormRules) {
  const Case cases[] = {
      {"admin@example.com", true},
      {"first.last+tag@sub.example.org", true},
      {"a@localhost", true},
      {"", false},
      {"@example.com", false},
      {"admin@", false},
      {"admin", false},
      {"a b@example.com", false},
      {"admin@-example.com", false},
      {"admin@example..com", false},
      {"admin@example.com.", false},
      {"a@b@example.com", false},
      {"админ@example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validate::IsEmail(c.text), c.ok) << '"' << c.text << '"';
}

}  // namespace
