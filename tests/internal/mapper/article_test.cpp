// What readers and the editor see of a stored article: the record mapped to
// its view record and rendered by the page's own template (the article page,
// the article cards), so a text the mapper loses, a date left unformatted or
// a field the template cannot reach by name shows here.
#include "internal/mapper/article.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/dto/tag.h"
#include "internal/helpers/datetime.h"
#include "internal/mapper/article_form.h"
#include "internal/services/config/config.h"
#include "internal/services/env/env.h"
#include "lib/tmpl/engine.h"
#include "lib/tmpl/value.h"

namespace {

using mysql::NullString;
using testing::HasSubstr;
using testing::Not;

// The article most tests start from, with every optional text present; a test changes its own
// copy. Each optional text is a pair of the string and a flag that is false for NULL.
models::Article Stored() {
  return models::Article{
      .ID = 42,
      .URL = "first-post",
      .Title = "Первая запись",
      .PublishTime = "2023-01-05 10:00:00",
      .Text = "<p>Текст</p>",
      .PreviewText = {"Анонс", true},
      .IsActive = true,
      .Image = {"/img/a.png", true},
      .MetaKeywords = {"блог, запись", true},
      .MetaDescription = {"Описание", true},
  };
}

// Slug and title are derived from the id, so 3 gives "post-3" and "Запись 3" and a rendered card
// can be traced to its record. Text and image are NULL when left out.
models::ArticlePreview Preview(std::int64_t id, std::string published, NullString text = {},
                               NullString image = {}) {
  return {id,   "post-" + std::to_string(id), "Запись " + std::to_string(id), std::move(published), text,
          image};
}

// Takes the expected text from the parser itself, so the tests ask that the mapper pass the
// failure on unchanged without repeating its wording. Call it only with a text that does not
// parse, since it reads the error without checking.
std::string ParserFailure(const std::string& stored) { return helpers::ParseDateTime(stored).error().Text(); }

// The search resumes one byte after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The site's templates with the program's own template functions, loaded
// once as the server loads them (from its working directory cmd/app).
class Pages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The working directory belongs to the whole process, so it is changed only around the loading
    // of the templates.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(BLOG_SOURCE_DIR) / "cmd" / "app");
    views_ = config::initEngine(settings_);
    auto loaded = views_->Load();
    // Restored before the assertion, because a failed ASSERT leaves the function at once and later
    // tests would run in the wrong directory.
    std::filesystem::current_path(before);
    ASSERT_TRUE(loaded) << loaded.error().Text();
  }
  static void TearDownTestSuite() { views_.reset(); }

  // A failed rendering is recorded but does not stop the test; the caller gets whatever was
  // written until then.
  static std::string Render(std::string_view name, const tmpl::Map& data) {
    std::string out;
    auto done = views_->Render(out, name, tmpl::Value(data));
    EXPECT_TRUE(done) << done.error().Text();
    return out;
  }

  // When the mapping fails, the page comes back empty. A check that something is absent would pass
  // on it, but the failure noted here still fails the test.
  static std::string ArticlePage(const models::Article& stored) {
    auto view = mapper::ConvertArticleModelToDTO(stored);
    EXPECT_TRUE(view) << view.error().Text();
    if (!view) return {};
    return Render("article", {{"article", *view}});
  }

  static inline env::env settings_;
  // Shared by all tests of the suite; set before the first of them and released after the last.
  static inline std::shared_ptr<tmpl::Engine> views_;
};

// The pieces include the neighbouring tags, so a text counts only inside its own element and not,
// say, in the page's title.
TEST_F(Pages, TheArticlePageShowsTheStoredArticle) {
  const std::string page = ArticlePage(Stored());
  EXPECT_THAT(page, HasSubstr(">Первая запись</h1>"));
  EXPECT_THAT(page, HasSubstr(">5 января 2023</time>"));
  EXPECT_THAT(page, HasSubstr("<img src=\"/img/a.png\""));
  EXPECT_THAT(page, HasSubstr("\n<p>Текст</p>\n"));  // the owner's markup, as written
}

TEST_F(Pages, StoredDatesBecomeLongRussianDates) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"2019-05-01 08:30:00", "1 мая 2019"},
      {"2020-02-29 00:00:00.5", "29 февраля 2020"},
      {"2023-12-31 23:59:59", "31 декабря 2023"},
  };
  for (const auto& c : cases) {
    models::Article stored = Stored();
    stored.PublishTime = c.stored;
    EXPECT_THAT(ArticlePage(stored), HasSubstr(std::string(">") + c.shown + "</time>")) << c.stored;
  }
}

TEST_F(Pages, NullTextsAreShownEmpty) {
  models::Article stored = Stored();
  stored.Image = {};
  stored.MetaKeywords = {};
  stored.MetaDescription = {};
  // A NULL image must leave out the whole tag, not give one with an empty address.
  EXPECT_THAT(ArticlePage(stored), Not(HasSubstr("<img")));
  // The head's keywords and description come from the view record as well.
  auto view = mapper::ConvertArticleModelToDTO(stored);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->MetaKeywords, "");
  EXPECT_EQ(view->MetaDescription, "");
}

// The text holds a good date but no time of day, which the parser refuses; the mapper must report
// that and not return a view with an empty date.
TEST_F(Pages, ABadStoredDateFailsThePageWithTheParserFailure) {
  models::Article stored = Stored();
  stored.PublishTime = "2023-01-05";
  auto view = mapper::ConvertArticleModelToDTO(stored);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().Text(), ParserFailure("2023-01-05"));
}

TEST_F(Pages, CardsShowThePreviewsInStoreOrder) {
  // Ids run 3, 1, 2 and the dates 2023, 2019, 2020, so sorting by id or date, in either direction,
  // would give another order than the stored one.
  const std::vector<models::ArticlePreview> stored{
      Preview(3, "2023-01-05 10:00:00", {"Анонс", true}, {"/img/3.png", true}),
      Preview(1, "2019-05-01 08:30:00"),
      Preview(2, "2020-02-29 00:00:00.5", {"", true}, {}),
  };
  auto views = mapper::ConvertArticlePreviewModelsToDTO(stored);
  ASSERT_TRUE(views) << views.error().Text();
  const std::string grid =
      Render("partials/article_grid",
             {{"articles", *views}, {"cardTags", std::map<std::int64_t, std::vector<dto::TagDTO>>{}}});
  const std::size_t third = grid.find(">Запись 3</a>"), first = grid.find(">Запись 1</a>"),
                    second = grid.find(">Запись 2</a>");
  // Checking the last position is enough: npos is the largest value, so if either of the other
  // cards were missing, one of the two comparisons below would fail.
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(third, first);
  EXPECT_LT(first, second);
  EXPECT_THAT(grid, HasSubstr("href=\"/article/post-3\""));
  for (const char* date : {">5 января 2023<", ">1 мая 2019<", ">29 февраля 2020<"})
    EXPECT_THAT(grid, HasSubstr(date));
  // Only the card with a teaser and a picture shows them; NULL and empty show nothing.
  EXPECT_EQ(Count(grid, "Анонс"), 1u);
  EXPECT_EQ(Count(grid, "<img"), 1u);
  EXPECT_THAT(grid, HasSubstr("<img src=\"/img/3.png\""));
}

// The second and third records are both bad, and the failure must be that of the second, the first
// met. An empty list is no failure and gives an empty list.
TEST(ConvertArticlePreviewModelsToDTO, OneBadDateFailsTheWholeList) {
  const std::vector<models::ArticlePreview> stored{
      Preview(1, "2023-01-05 10:00:00"),
      Preview(2, "0000-00-00 00:00:00"),
      Preview(3, "also bad"),
  };
  auto views = mapper::ConvertArticlePreviewModelsToDTO(stored);
  ASSERT_FALSE(views.has_value());
  EXPECT_EQ(views.error().Text(), ParserFailure("0000-00-00 00:00:00"));
  auto none = mapper::ConvertArticlePreviewModelsToDTO({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// Every stored column as one line, to compare whole records.
std::string Columns(const models::Article& a) {
  // The quotes keep an empty text apart from NULL, and a text that reads NULL apart from a real
  // one.
  const auto text = [](const NullString& s) {
    return s.Valid ? "\"" + s.String + "\"" : std::string("NULL");
  };
  return std::to_string(a.ID) + " " + a.URL + " " + a.Title + " " + a.PublishTime + " " + a.Text + " " +
         text(a.PreviewText) + " " + (a.IsActive ? "active" : "draft") + " " + text(a.Image) + " " +
         text(a.MetaKeywords) + " " + text(a.MetaDescription);
}

// The edit form shows the stored article; saved unchanged, it is stored as
// it was (an empty optional text goes back as NULL).
TEST(EditForm, ShowsTheStoredArticleAndSavesItBackUnchanged) {
  // The tag with id 5 is there twice and must end up as one key of the form's map.
  const std::vector<models::Tag> tags{{5, "Новости", "news"}, {2, "Код", "code"}, {5, "Новости", "news"}};
  // The second variant brings in what the first lacks: NULL texts and a draft.
  models::Article withNulls = Stored();
  withNulls.PreviewText = {};
  withNulls.MetaKeywords = {};
  withNulls.IsActive = false;
  for (const models::Article& stored : {Stored(), withNulls}) {
    auto form = mapper::ConvertArticleModelToForm(stored, tags);
    ASSERT_TRUE(form) << form.error().Text();
    EXPECT_EQ(form->PublishTime, "2023-01-05");
    EXPECT_EQ(form->Tags, (std::map<std::int64_t, bool>{{2, true}, {5, true}}));
    // The form holds only the date, so the stored time is handed in as well; without it the
    // 10:00:00 of an unchanged article could not be restored.
    EXPECT_EQ(Columns(mapper::ConvertArticleFormToModel(*form, stored.PublishTime)), Columns(stored));
  }

  models::Article emptyText = Stored();
  // The one exception to the unchanged round trip: a form cannot tell an empty text from NULL, so
  // a present but empty text comes back as NULL.
  emptyText.PreviewText = {"", true};
  auto form = mapper::ConvertArticleModelToForm(emptyText, {});
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->Tags.empty());
  EXPECT_FALSE(mapper::ConvertArticleFormToModel(*form, emptyText.PublishTime).PreviewText.Valid);
}

// The edit form fails just as the article page does, with the parser's own text, here because of
// the "T" in place of the space.
TEST(EditForm, ABadStoredDateFailsWithTheParserFailure) {
  models::Article stored = Stored();
  stored.PublishTime = "2023-01-05T10:00:00";
  auto form = mapper::ConvertArticleModelToForm(stored, {});
  ASSERT_FALSE(form.has_value());
  EXPECT_EQ(form.error().Text(), ParserFailure("2023-01-05T10:00:00"));
}

}  // namespace
