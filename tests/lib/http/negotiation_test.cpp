// Choosing a stored form of a response: gzip by Accept-Encoding, 304 by
// If-None-Match, tags made from the bytes.
#include "lib/http/negotiation.h"
#include "tests/support/http/gunzip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The coding name matches in any case but only as a whole, so "gzipped" does not count. Any weight
// above zero admits it, down to 0.001, and a weight that cannot be read refuses it. A named gzip
// decides over "*" whichever of them comes first.
TEST(Negotiation, AcceptEncodingAdmitsGzipByItsQValue) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"", false},
      {"identity", false},
      {"gzip", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"deflate, gzip;q=1.0, br", true},
      {"gzip;q=0.001", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;Q=0.0", false},
      {"gzip;q=bad", false},
      {"*", true},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // named codings win over "*"
      {"*;q=0, gzip", true},
      {"br, deflate", false},
      {"gzipped", false},
      {" , gzip ,", true},
  };
  for (const auto& k : cases) EXPECT_EQ(http::AcceptsGzip(k.header), k.gzip) << '"' << k.header << '"';
}

// A leading W/ is ignored; the rest, quotes and letter case included, must be equal. The tag of
// the packed form, with -gz, is a different one, so a client holding that form gets no hit on the
// plain tag.
TEST(Negotiation, IfNoneMatchComparesTagsWeakly) {
  const std::string tag = "\"abc-3\"";
  const struct {
    const char* header;
    bool hit;
  } cases[] = {
      {"\"abc-3\"", true},          {"W/\"abc-3\"", true}, {"\"x\", \"abc-3\"", true},
      {"\"x\",W/\"abc-3\" ", true}, {"*", true},           {" * ", true},
      {"\"abc-3-gz\"", false},      {"abc-3", false},  // unquoted: not this tag
      {"\"ABC-3\"", false},         {"", false},
  };
  for (const auto& k : cases) EXPECT_EQ(http::IfNoneMatchHits(k.header, tag), k.hit) << k.header;
}

TEST(Negotiation, TagsFollowTheBytes) {
  const std::string tag = http::StrongETag("<p>page</p>");
  EXPECT_EQ(tag, http::StrongETag("<p>page</p>"));
  EXPECT_NE(tag, http::StrongETag("<p>page!</p>"));
  // Same length with one letter changed: a tag made from the size alone would fail here.
  EXPECT_NE(tag, http::StrongETag("<p>pagf</p>"));
  EXPECT_TRUE(tag.starts_with('"') && tag.ends_with('"')) << tag;
  EXPECT_FALSE(tag.starts_with("W/"));
  const std::string packed = http::StrongETag("<p>page</p>", "-gz");
  EXPECT_NE(packed, tag);
  // The suffix goes inside the closing quote, which keeps the packed tag a well-formed quoted
  // string.
  EXPECT_TRUE(packed.ends_with("-gz\"")) << packed;
}

TEST(Negotiation, GzipRoundTrips) {
  std::string page;
  for (int i = 0; i < 5000; ++i) page += "<li>статья " + std::to_string(i) + "</li>\n";
  for (const std::string& bytes : {std::string(), std::string("x"), page}) {
    auto packed = http::Gzip(bytes);
    ASSERT_TRUE(packed) << packed.error().Text();
    // The two bytes every gzip stream starts with; they must be there even for empty input.
    EXPECT_EQ(packed->substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(testsupport::Gunzip(*packed), bytes);
  }
  EXPECT_LT(http::Gzip(page)->size(), page.size() / 4);
}

}  // namespace
