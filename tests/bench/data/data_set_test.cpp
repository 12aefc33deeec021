/*
 * Checks the generated blog data first in memory and then through a real database. The in-memory
 * tests pin the SQL text's bytes and the proportions of the data at several sizes. The database
 * tests run SQL through the fixture and read the rows back through the repositories, so they cover
 * the literal quoting, the schema and the stores together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "bench/data/data_set.h"
#include "bench/data/sql.h"
#include "internal/repositories/article_repository.h"
#include "internal/repositories/tag_repository.h"
#include "lib/mysql/db.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

std::uint64_t Fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // The loop variable is unsigned because a signed char would sign-extend bytes from 0x80 up and
  // change the hash between platforms. The product wraps modulo 2^64.
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

std::size_t Characters(std::string_view s) {
  std::size_t n = 0;
  // Adds one for each byte that is not a UTF-8 continuation byte: "ёж" has four bytes and counts
  // as 2.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Ties references to the members, so comparing two results compares the articles field by field
// and `a` must outlive the result. A field left out here is not compared.
auto Fields(const models::Article& a) {
  return std::tie(a.ID, a.URL, a.Title, a.PublishTime, a.Text, a.PreviewText, a.IsActive, a.Image,
                  a.MetaKeywords, a.MetaDescription);
}
auto Fields(const models::ArticlePreview& a) {
  return std::tie(a.ID, a.URL, a.Title, a.PublishTime, a.PreviewText, a.Image);
}

// The fingerprint pins the bytes across machines and compilers; a deliberate
// change to the generator updates it (print Fnv1a(ToSql(Generate()))).
TEST(BenchDataTest, SameBytesOnEveryRunAndMachine) {
  const std::string sql = benchdata::ToSql(benchdata::Generate());
  // A second generation in the same process shows whether state left by the first one leaks into
  // the output.
  EXPECT_EQ(sql, benchdata::ToSql(benchdata::Generate()));
  EXPECT_EQ(Fnv1a(sql), 0xa19f0c551e212487ULL) << std::hex << Fnv1a(sql);
}

// Every size is the same kind of blog: per 100 published articles, 5 hidden
// ones, 250-350 links and 1-5 published without each nullable column.
TEST(BenchDataTest, HasTheShapeOfARealBlogAtEverySize) {
  for (const int published : {benchdata::kPublished, 1000, 10000}) {
    SCOPED_TRACE(published);
    const benchdata::DataSet data = benchdata::Generate(published);
    // At 1000 published articles this is 10, so the links must number 2500 to 3500.
    const std::size_t per100 = static_cast<std::size_t>(published) / 100;
    ASSERT_EQ(data.Articles.size(), static_cast<std::size_t>(published + benchdata::HiddenFor(published)));
    EXPECT_EQ(benchdata::HiddenFor(published), published / 20);
    EXPECT_EQ(data.Tags.size(), 10u);
    EXPECT_GE(data.Links.size(), 250 * per100);
    EXPECT_LE(data.Links.size(), 350 * per100);

    std::set<std::string> slugs;
    std::map<std::string, std::size_t> published_without;
    // Starts empty, which sorts before any other text, so the first article passes. Times must
    // rise strictly, and they are compared as strings.
    std::string previous_time;
    for (const models::Article& a : data.Articles) {
      SCOPED_TRACE(a.URL);
      EXPECT_TRUE(slugs.insert(a.URL).second) << "slug repeats";
      EXPECT_GT(a.PublishTime, previous_time);
      previous_time = a.PublishTime;
      // These limits are in bytes, while the preview limits below are in characters.
      EXPECT_GE(a.Text.size(), 2048u);
      EXPECT_LE(a.Text.size(), 5120u);
      if (published > benchdata::kPublished) continue;  // the bodies' parts: checked at the usual size
      for (const char* part : {"<h2>", "<p>", "<li>", "<pre><code>", "<img "})
        EXPECT_NE(a.Text.find(part), std::string::npos) << part;
      if (a.PreviewText.Valid) {
        EXPECT_GE(Characters(a.PreviewText.String), 150u);
        EXPECT_LE(Characters(a.PreviewText.String), 250u);
      }
    }
    for (const models::Article& a : data.Articles) {
      if (!a.IsActive) continue;
      // Adds 1 for a NULL and 0 otherwise. The index creates the key even when adding 0, so a
      // column that is never NULL still reaches the lower bound below and fails it.
      published_without["preview_text"] += !a.PreviewText.Valid;
      published_without["image"] += !a.Image.Valid;
      published_without["meta_keywords"] += !a.MetaKeywords.Valid;
      published_without["meta_desc"] += !a.MetaDescription.Valid;
    }
    for (const auto& [column, count] : published_without) {
      EXPECT_GE(count, per100) << column;
      EXPECT_LE(count, 5 * per100) << column;
    }
    EXPECT_EQ(benchdata::PublishedPreviews(data).size(), static_cast<std::size_t>(published));
  }
}

class BenchDataLoadTest : public testsupport::mariadb::DatabaseTest {};

// Every text comes back byte for byte, NULLs included, and the stores see
// the published articles, newest first, and every link.
TEST_F(BenchDataLoadTest, LoadsAfterTheSchemaAndReadsBackUnchanged) {
  const benchdata::DataSet data = benchdata::Generate();
  // A fatal failure inside a helper only returns from that helper; the wrapper makes it end this
  // test too.
  ASSERT_NO_FATAL_FAILURE(Sql(benchdata::ToSql(data)));
  auto db = mysql::Open(settings().MysqlConfig());
  ASSERT_TRUE(db) << db.error().Text();
  const auto ctx = context::Background();
  auto articles = repositories::NewArticleRepository(*db);
  auto tags = repositories::NewTagRepository(*db);

  // Sets make the comparison independent of the order in which the store returns tags.
  std::map<std::int64_t, std::set<std::int64_t>> links;
  for (const benchdata::Link& l : data.Links) links[l.ArticleID].insert(l.TagID);
  // Goes through hidden articles too, whereas the preview list further down holds just the
  // published ones.
  for (const models::Article& want : data.Articles) {
    auto got = articles->GetByID(ctx, want.ID);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(Fields(*got), Fields(want)) << want.URL;
    auto linked = tags->GetByArticleID(ctx, want.ID);
    ASSERT_TRUE(linked) << linked.error().Text();
    std::set<std::int64_t> ids;
    for (const models::Tag& t : *linked) ids.insert(t.ID);
    // For an article without links the index yields an empty set, so stray tags would still be
    // noticed.
    EXPECT_EQ(ids, links[want.ID]) << want.URL;
  }

  auto list = articles->GetAllPreview(ctx, models::PublishedBy::Ever());
  ASSERT_TRUE(list) << list.error().Text();
  const auto want = benchdata::PublishedPreviews(data);
  // Must stop the test on a mismatch, because the loop below indexes both lists by the same
  // position.
  ASSERT_EQ(list->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Fields((*list)[i]), Fields(want[i])) << i;

  auto all_tags = tags->GetAll(ctx);
  ASSERT_TRUE(all_tags) << all_tags.error().Text();
  EXPECT_EQ(all_tags->size(), data.Tags.size());
}

// The characters MariaDB's string literals treat specially survive the trip.
TEST_F(BenchDataLoadTest, StringLiteralsKeepEveryByte) {
  // The explicit length 8 keeps the zero byte and what follows it; built from the bare literal,
  // the string would end after "nul".
  const std::string texts[] = {
      "it's",
      "back\\slash",
      "\"quoted\"",
      "line\nbreak\r\n",
      std::string("nul\0byte", 8),
      "ctrl\x1az",
      "\\'",
      "%_ кириллица «ёлочки»",
      "trailing\\",
  };
  auto db = mysql::Open(settings().MysqlConfig());
  ASSERT_TRUE(db) << db.error().Text();
  auto tags = repositories::NewTagRepository(*db);
  int id = 0;
  for (const std::string& text : texts) {
    ++id;
    ASSERT_NO_FATAL_FAILURE(Sql("INSERT INTO tag (id, tag, url) VALUES (" + std::to_string(id) + ", " +
                                benchdata::SqlString(text) + ", 'slug-" + std::to_string(id) + "')"));
    auto got = tags->GetByID(context::Background(), id);
    ASSERT_TRUE(got) << got.error().Text();
    // Compares lengths as well as bytes, so a text cut at its zero byte would fail.
    EXPECT_EQ(got->Tag, text);
  }
}

}  // namespace
