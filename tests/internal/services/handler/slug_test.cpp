// The two readings of a slug from an address (as sent, percent-decoded) and
// the cache key a page addressed by one is looked up under.
#include "internal/services/handler/slug.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/services/cache/cache.h"
#include "internal/services/handler/cache_key.h"
#include "lib/tmpl/value.h"

namespace {

TEST(DecodedSlug, ExistsOnlyForWellFormedEscapesOfUTF8) {
  const struct {
    std::string sent;
    std::optional<std::string> decoded;
  } cases[] = {
      {"%D1%82%D0%B5%D1%81%D1%82", "тест"},
      {"%d1%82%d0%b5%d1%81%d1%82", "тест"},
      {"%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82-%D0%BC%D0%B8%D1%80", "привет-мир"},
      {"sq%27l%22i-1", "sq'l\"i-1"},
      {"%63pp", "cpp"},
      {"A%252Fb", "A%2Fb"},
      {"A%2Fb", "A/b"},
      {"plain", std::nullopt},      // reads the same either way
      {"тест", std::nullopt},       // sent raw: nothing to decode
      {"%zz", std::nullopt},        // a malformed escape
      {"50%", std::nullopt},        // a "%" that starts no escape
      {"%D1%8", std::nullopt},      // an escape cut short
      {"%FF%FE", std::nullopt},     // bytes that are no UTF-8
      {"%D1", std::nullopt},        // half a character
      {"%C0%AF", std::nullopt},     // an overlong "/"
      {"%ED%A0%80", std::nullopt},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(handler::DecodedSlug(c.sent), c.decoded) << c.sent;
}

// A store of slugs for ReadBySlug: which slugs it was asked for, and the
// record (its slug) or the no-row result.
struct Store {
  explicit Store(std::vector<std::string> stored, error::Error failure = mysql::ErrNoRows)
      : stored(std::move(stored)), failure(std::move(failure)) {}

  std::vector<std::string> stored;
  error::Error failure;
  mutable std::vector<std::string> asked;

  error::Expected<std::string> operator()(std::string_view slug) const {
    asked.emplace_back(slug);
    for (const std::string& s : stored) {
      if (s == slug) return s;
    }
    return std::unexpected(failure);
  }
};

TEST(ReadBySlug, TriesAsSentThenDecodedOnlyWhenNothingIsNamed) {
  const struct {
    std::vector<std::string> stored;
    std::string sent;
    std::optional<std::string> found;
    std::vector<std::string> asked;
  } cases[] = {
      {{"тест"}, "%D1%82%D0%B5%D1%81%D1%82", "тест", {"%D1%82%D0%B5%D1%81%D1%82", "тест"}},
      // A stored slug that is escaped text opens as sent, even beside its decoded twin.
      {{"A%2Fb", "A/b"}, "A%2Fb", "A%2Fb", {"A%2Fb"}},
      {{"A%2Fb"}, "A%252Fb", "A%2Fb", {"A%252Fb", "A%2Fb"}},
      {{"cpp"}, "cpp", "cpp", {"cpp"}},
      {{"cpp"}, "nope", std::nullopt, {"nope"}},
      {{"cpp"}, "%zz", std::nullopt, {"%zz"}},
      {{"cpp"}, "%FF", std::nullopt, {"%FF"}},
  };
  for (const auto& c : cases) {
    const Store store(c.stored);
    auto got = handler::ReadBySlug(c.sent, store);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.found) << c.sent;
    if (!got) {
      EXPECT_TRUE(got.error().Is(mysql::ErrNoRows)) << c.sent;
    }
    EXPECT_EQ(store.asked, c.asked) << c.sent;
  }
}

TEST(ReadBySlug, AnotherFailureIsReturnedWithoutASecondRead) {
  const Store store({"тест"}, error::Fail("store down").error());
  auto got = handler::ReadBySlug("%D1%82%D0%B5%D1%81%D1%82", store);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "store down");
  EXPECT_EQ(store.asked.size(), 1u);
}

TEST(SlugKey, IsTheSlugAsSentUnlessOnlyItsDecodedReadingHasAnEntry) {
  const std::string longSlug(200, 'x');  // past the key's own storage
  const struct {
    std::vector<std::string> kept;
    std::string sent;
    std::string key;
  } cases[] = {
      {{"tagтест"}, "%D1%82%D0%B5%D1%81%D1%82", "tagтест"},
      {{"tagтест", "tag%D1%82%D0%B5%D1%81%D1%82"}, "%D1%82%D0%B5%D1%81%D1%82", "tag%D1%82%D0%B5%D1%81%D1%82"},
      {{}, "%D1%82%D0%B5%D1%81%D1%82", "tag%D1%82%D0%B5%D1%81%D1%82"},  // nothing kept: the build reads
      {{"tagcpp"}, "cpp", "tagcpp"},
      {{"tag%zz"}, "%zz", "tag%zz"},
      {{"tag" + longSlug}, "%78" + longSlug.substr(1), "tag" + longSlug},
  };
  for (const auto& c : cases) {
    auto cache = cache::New(1 << 20);
    for (const std::string& key : c.kept)
      cache->Set(key, std::make_shared<const tmpl::Value>(tmpl::Map{}), 1);
    EXPECT_EQ(handler::SlugKey(*cache, "tag", c.sent).View(), c.key) << c.sent;
    EXPECT_EQ(cache->Count(), c.kept.size()) << c.sent;  // looking makes no entry
  }
}

}  // namespace
