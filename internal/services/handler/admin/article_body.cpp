/*
 * Turns the form's text into what an article stores and maps formats to their form names.
 * RenderBody and BodyMessage work as a pair: the first returns the renderer's failure unchanged,
 * the second words the two refusals an author can fix.
 */
#include "internal/services/handler/admin/article_body.h"

#include "lib/markdown/markdown.h"

namespace admin {
namespace {

constexpr std::string_view kBackToText = "Вернуться к тексту";

}  // namespace

std::string_view FormatName(TextFormat format) {
  return format == TextFormat::Markdown ? "markdown" : "html";
}

std::optional<TextFormat> ParseFormat(std::string_view name) {
  if (name == "markdown") return TextFormat::Markdown;
  if (name == "html") return TextFormat::Html;
  return std::nullopt;
}

error::Expected<ArticleBody> RenderBody(TextFormat format, std::string_view text) {
  if (format == TextFormat::Html) return ArticleBody{std::string(text), {}};
  ERROR_TRY_ASSIGN(markdown::Document document, markdown::Render(text, {.footnoteBackLabel = kBackToText}));
  // The flag marks the source as present even when the text is empty, so ReadStoredArticleForm
  // reopens the article as Markdown.
  return ArticleBody{std::move(document.html), {std::string(text), true}};
}

std::optional<std::string> BodyMessage(const error::Error& failure) {
  if (failure.Is(markdown::ErrTooLarge)) return "Поле «Текст статьи» должно содержать не больше 1 МиБ";
  if (failure.Is(markdown::ErrTooComplex)) {
    return "Поле «Текст статьи» слишком сложно для Markdown: упростите вложенность, таблицы или ссылки";
  }
  return std::nullopt;
}

}  // namespace admin
