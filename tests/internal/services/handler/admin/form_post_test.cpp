// A posted admin form as the pages take it: the url-encoded body decoded by
// the form record's field table, then checked, down to the errors map the
// page shows (Russian messages under the record's error keys).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/models/article_form.h"
#include "internal/models/tag_form.h"
#include "internal/services/handler/admin/article_form_page.h"
#include "internal/services/handler/admin/form_check.h"
#include "lib/fields/fields.h"
#include "lib/http/form.h"

namespace {

using Errors = std::map<std::string, std::string>;
using models::ArticleForm;
using models::TagForm;

template <class R>
R Posted(std::string_view body) {
  R record;
  fields::BoundRecord bound = fields::Bind(record);
  const error::Expected<void> decoded = http::DecodeBody("application/x-www-form-urlencoded", body, bound);
  EXPECT_TRUE(decoded) << decoded.error().Text();
  return record;
}

const admin::FormCheck& Check() {
  static const admin::FormCheck check = [] {
    error::Expected<admin::FormCheck> made = admin::FormCheck::New();
    if (!made) throw std::runtime_error(made.error().Text());
    return *std::move(made);
  }();
  return check;
}

Errors One(std::string_view key, std::string message) { return {{std::string(key), std::move(message)}}; }

TEST(PostedTagForm, FillsTheRecordAndWordsItsFailures) {
  const TagForm tag = Posted<TagForm>("tag=%D0%9A%D0%BE%D0%B4&url=c%2B%2B");
  EXPECT_EQ(tag.Tag, "Код");
  EXPECT_EQ(tag.URL, "c++");
  EXPECT_EQ(Check().Errors(tag), Errors{});

  const struct {
    const char* body;
    Errors errors;
  } cases[] = {
      {"tag=&url=",
       {{std::string(TagForm::kTagErrorKey), "Tag обязательное поле"},
        {std::string(TagForm::kURLErrorKey), "URL обязательное поле"}}},
      {"url=news", One(TagForm::kTagErrorKey, "Tag обязательное поле")},
      {"tag=News&url=a/b", One(TagForm::kURLErrorKey, "URL содержит недопустимые символы")},
      {"tag=News&url=a+b",
       One(TagForm::kURLErrorKey, "URL содержит недопустимые символы")},  // "+" is a blank
  };
  for (const auto& c : cases) EXPECT_EQ(Check().Errors(Posted<TagForm>(c.body)), c.errors) << c.body;
}

// A complete article body; the image is left empty and is_active absent,
// which a draft without a picture may do.
constexpr std::string_view kArticleBody =
    "title=%D0%97%D0%B0%D0%BF%D0%B8%D1%81%D1%8C&image=&url=zapis&text=%3Cp%3EX%3C%2Fp%3E&preview_text=P"
    "&meta_keywords=K&meta_description=D&publish_time=2024-01-02&tags=5";

TEST(PostedArticleForm, FillsTheRecordButNeverItsTags) {
  const ArticleForm article = Posted<ArticleForm>(kArticleBody);
  EXPECT_EQ(article.Title, "Запись");
  EXPECT_EQ(article.Image, "");
  EXPECT_EQ(article.URL, "zapis");
  EXPECT_EQ(article.Text, "<p>X</p>");
  EXPECT_EQ(article.PreviewText, "P");
  EXPECT_EQ(article.MetaKeywords, "K");
  EXPECT_EQ(article.MetaDescription, "D");
  EXPECT_FALSE(article.IsActive);
  EXPECT_EQ(article.PublishTime, "2024-01-02");
  EXPECT_TRUE(article.Tags.empty());  // the handler reads the check boxes itself
  EXPECT_TRUE(Posted<ArticleForm>(std::string(kArticleBody) + "&is_active=on").IsActive);
}

const admin::FormCheck& WritingCheck() {
  static const admin::FormCheck check = [] {
    error::Expected<admin::FormCheck> made = admin::WritingCheck();
    if (!made) throw std::runtime_error(made.error().Text());
    return *std::move(made);
  }();
  return check;
}

// The messages of the writing pages, rule by rule and field by field: each
// key posted once more (the last value counts) gives only that field's
// message, or none. Every message names the field as the page labels it
// and agrees with "Поле" (neuter): "должно", never "должен".
// The publish time a save stores for the field's text over the stored one.
TEST(StoredPublishTime, TakesADateAndTimeOrADateAloneOverTheStoredTime) {
  const struct {
    const char* posted;
    const char* stored;
    std::optional<std::string> want;
  } cases[] = {
      {"2025-03-04T10:00", "", "2025-03-04 10:00:00"},
      {"2025-03-04T10:00", "2025-03-04 10:00:42",
       "2025-03-04 10:00:42"},  // the stored minute keeps its seconds
      {"2025-03-04T10:01", "2025-03-04 10:00:42", "2025-03-04 10:01:00"},
      {"2025-03-04", "2025-03-04 10:00:42", "2025-03-04 10:00:42"},  // the stored date keeps its time
      {"2025-03-05", "2025-03-04 10:00:42", "2025-03-05 09:30:00"},  // another date: the time given
      {"2025-03-05", "", "2025-03-05 09:30:00"},
      {"2025-03-04 10:00", "2025-03-04 10:00:42", std::nullopt},
      {"", "2025-03-04 10:00:42", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admin::StoredPublishTime(c.posted, c.stored, "09:30:00"), c.want)
        << c.posted << " over " << c.stored;
  }
}

TEST(PostedArticleForm, EachFieldFailsByItsOwnRulesInRussian) {
  const std::string tooLong(256, 'x');
  const std::string maxText = " должно содержать максимум 255 символов";
  const std::string badDate =
      "Поле «Дата публикации» должно быть датой вида ГГГГ-ММ-ДД или датой и временем вида ГГГГ-ММ-ДДTЧЧ:ММ";
  const struct {
    std::string key, value;
    std::optional<Errors> errors;  // nothing: the article may be stored
  } cases[] = {
      {"title", "", One(ArticleForm::kTitleErrorKey, "Поле «Заголовок» должно быть заполнено")},
      {"title", " ", std::nullopt},
      {"title", tooLong, One(ArticleForm::kTitleErrorKey, "Поле «Заголовок»" + maxText)},
      {"title", "%FF", One(ArticleForm::kTitleErrorKey, "Поле «Заголовок» содержит недопустимые символы")},
      {"image", "not+a+uri", One(ArticleForm::kImageErrorKey, "Поле «Картинка» должно быть адресом")},
      {"image", "javascript:alert(1)",
       One(ArticleForm::kImageErrorKey,
           "Поле «Картинка» должно быть адресом http(s) или путём от корня сайта")},
      {"image", "https://example.org/" + tooLong,
       One(ArticleForm::kImageErrorKey, "Поле «Картинка»" + maxText)},
      {"image", "https://example.org/a.png", std::nullopt},
      {"url", "", One(ArticleForm::kURLErrorKey, "Поле «Адрес (URL)» должно быть заполнено")},
      {"url", "+++", One(ArticleForm::kURLErrorKey, "Поле «Адрес (URL)» должно быть заполнено")},
      {"url", "a/b", One(ArticleForm::kURLErrorKey, "Поле «Адрес (URL)» содержит недопустимые символы")},
      {"url", "a%25b", One(ArticleForm::kURLErrorKey, "Поле «Адрес (URL)» не должно содержать «%»")},
      {"url", tooLong, One(ArticleForm::kURLErrorKey, "Поле «Адрес (URL)»" + maxText)},
      {"text", "", One(ArticleForm::kTextErrorKey, "Поле «Текст статьи» должно быть заполнено")},
      {"preview_text", tooLong, One(ArticleForm::kPreviewTextErrorKey, "Поле «Анонс»" + maxText)},
      {"meta_keywords", tooLong, One(ArticleForm::kMetaKeywordsErrorKey, "Поле «Ключевые слова»" + maxText)},
      {"meta_description", tooLong,
       One(ArticleForm::kMetaDescriptionErrorKey, "Поле «Описание для поисковиков»" + maxText)},
      {"is_active", "0", std::nullopt},
      {"publish_time", "",
       One(ArticleForm::kPublishTimeErrorKey, "Поле «Дата публикации» должно быть заполнено")},
      {"publish_time", "2023-01-05", std::nullopt},
      {"publish_time", "2023-01-05T10:00", std::nullopt},
      {"publish_time", "2024-02-29T23:59", std::nullopt},
      {"publish_time", "2023-02-30", One(ArticleForm::kPublishTimeErrorKey, badDate)},
      {"publish_time", "2023-1-5", One(ArticleForm::kPublishTimeErrorKey, badDate)},
      {"publish_time", "2023-01-05 10:00", One(ArticleForm::kPublishTimeErrorKey, badDate)},
      {"publish_time", "2023-01-05T10:00:00", One(ArticleForm::kPublishTimeErrorKey, badDate)},
      {"publish_time", "2023-01-05T9:00", One(ArticleForm::kPublishTimeErrorKey, badDate)},
      {"publish_time", "2023-01-05T24:00", One(ArticleForm::kPublishTimeErrorKey, badDate)},
      {"publish_time", "2023-02-30T10:00", One(ArticleForm::kPublishTimeErrorKey, badDate)},
      {"publish_time", "2023-01-05t10:00", One(ArticleForm::kPublishTimeErrorKey, badDate)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value.substr(0, 20));
    const ArticleForm posted = Posted<ArticleForm>(std::string(kArticleBody) + "&" + c.key + "=" + c.value);
    const Errors errors = admin::WriteErrors(WritingCheck(), posted);
    EXPECT_EQ(errors, c.errors.value_or(Errors{}));
    for (const auto& [key, message] : errors) {
      EXPECT_TRUE(message.starts_with("Поле «")) << message;
      EXPECT_EQ(message.find("должен"), std::string::npos) << message;
    }
  }
  // The check route keeps the validator's own texts.
  EXPECT_EQ(
      Check().Errors(Posted<ArticleForm>(std::string(kArticleBody) + "&image=/i.png&title=&is_active=on")),
      One(ArticleForm::kTitleErrorKey, "Title обязательное поле"));
}

}  // namespace
