#include "internal/mapper/article.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "internal/helpers/datetime.h"

namespace {

using mysql::NullString;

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

models::ArticlePreview Preview(std::int64_t id, std::string published, NullString text = {},
                               NullString image = {}) {
  return {id,   "post-" + std::to_string(id), "Запись " + std::to_string(id), std::move(published), text,
          image};
}

std::string ParserFailure(const std::string& stored) { return helpers::ParseDateTime(stored).error().Text(); }

TEST(ConvertArticleModelToDTO, CopiesTextsAndFormatsTheDate) {
  auto view = mapper::ConvertArticleModelToDTO(Stored());
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->ID, 42);
  EXPECT_EQ(view->URL, "first-post");
  EXPECT_EQ(view->Title, "Первая запись");
  EXPECT_EQ(view->PublishTime, "5 января 2023");
  EXPECT_EQ(view->Text, "<p>Текст</p>");
  EXPECT_EQ(view->Image, "/img/a.png");
  EXPECT_EQ(view->MetaKeywords, "блог, запись");
  EXPECT_EQ(view->MetaDescription, "Описание");
}

TEST(ConvertArticleModelToDTO, NullColumnsGiveEmptyTexts) {
  models::Article stored = Stored();
  stored.Image = {};
  stored.MetaKeywords = {};
  stored.MetaDescription = {};
  auto view = mapper::ConvertArticleModelToDTO(stored);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->Image, "");
  EXPECT_EQ(view->MetaKeywords, "");
  EXPECT_EQ(view->MetaDescription, "");
}

TEST(ConvertArticleModelToDTO, PassesTheParserFailureOn) {
  models::Article stored = Stored();
  stored.PublishTime = "2023-01-05";
  auto view = mapper::ConvertArticleModelToDTO(stored);
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error().Text(), ParserFailure("2023-01-05"));
}

TEST(ConvertArticlePreviewModelsToDTO, KeepsOrderAndReadsNullsAsEmpty) {
  const std::vector<models::ArticlePreview> stored{
      Preview(3, "2023-01-05 10:00:00", {"Анонс", true}, {"/img/3.png", true}),
      Preview(1, "2019-05-01 08:30:00"),
      Preview(2, "2020-02-29 00:00:00.5", {"", true}, {}),
  };
  auto views = mapper::ConvertArticlePreviewModelsToDTO(stored);
  ASSERT_TRUE(views.has_value());
  ASSERT_EQ(views->size(), 3u);
  const struct {
    std::int64_t id;
    const char* date;
    const char* text;
    const char* image;
  } expected[] = {
      {3, "5 января 2023", "Анонс", "/img/3.png"},
      {1, "1 мая 2019", "", ""},
      {2, "29 февраля 2020", "", ""},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const dto::ArticlePreviewDTO& view = (*views)[i];
    EXPECT_EQ(view.ID, expected[i].id);
    EXPECT_EQ(view.URL, stored[i].URL);
    EXPECT_EQ(view.Title, stored[i].Title);
    EXPECT_EQ(view.PublishTime, expected[i].date);
    EXPECT_EQ(view.PreviewText, expected[i].text);
    EXPECT_EQ(view.Image, expected[i].image);
  }
}

TEST(ConvertArticlePreviewModelsToDTO, OneBadDateFailsTheWholeList) {
  const std::vector<models::ArticlePreview> stored{
      Preview(1, "2023-01-05 10:00:00"),
      Preview(2, "0000-00-00 00:00:00"),
      Preview(3, "also bad"),
  };
  auto views = mapper::ConvertArticlePreviewModelsToDTO(stored);
  ASSERT_FALSE(views.has_value());
  EXPECT_EQ(views.error().Text(), ParserFailure("0000-00-00 00:00:00"));
}

TEST(ConvertArticlePreviewModelsToDTO, EmptyListIsNoFailure) {
  auto views = mapper::ConvertArticlePreviewModelsToDTO({});
  ASSERT_TRUE(views.has_value());
  EXPECT_TRUE(views->empty());
}

TEST(ConvertArticleModelToForm, FillsTheEditForm) {
  const std::vector<models::Tag> tags{{5, "Новости", "news"}, {2, "Код", "code"}, {5, "Новости", "news"}};
  models::Article stored = Stored();
  stored.PreviewText = {};
  stored.IsActive = false;
  auto form = mapper::ConvertArticleModelToForm(stored, tags);
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(form->ID, 42);
  EXPECT_EQ(form->Title, "Первая запись");
  EXPECT_EQ(form->Image, "/img/a.png");
  EXPECT_EQ(form->URL, "first-post");
  EXPECT_EQ(form->Text, "<p>Текст</p>");
  EXPECT_EQ(form->PreviewText, "");
  EXPECT_EQ(form->MetaKeywords, "блог, запись");
  EXPECT_EQ(form->MetaDescription, "Описание");
  EXPECT_FALSE(form->IsActive);
  EXPECT_EQ(form->PublishTime, "2023-01-05");
  EXPECT_EQ(form->Tags, (std::map<std::int64_t, bool>{{2, true}, {5, true}}));
}

TEST(ConvertArticleModelToForm, NoTagsGiveAnEmptyMap) {
  auto form = mapper::ConvertArticleModelToForm(Stored(), {});
  ASSERT_TRUE(form.has_value());
  EXPECT_TRUE(form->Tags.empty());
}

TEST(ConvertArticleModelToForm, PassesTheParserFailureOn) {
  models::Article stored = Stored();
  stored.PublishTime = "2023-01-05T10:00:00";
  auto form = mapper::ConvertArticleModelToForm(stored, {});
  ASSERT_FALSE(form.has_value());
  EXPECT_EQ(form.error().Text(), ParserFailure("2023-01-05T10:00:00"));
}

}  // namespace
