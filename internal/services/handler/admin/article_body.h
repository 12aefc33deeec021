#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/error/error.h"
#include "lib/mysql/null_string.h"

namespace admin {

// How an article's body is written: Markdown, rendered to HTML when it is
// saved, or HTML as the author wrote it.
enum class TextFormat { Html, Markdown };

// The form value of a format ("markdown", "html") and back; nothing for
// any other text.
std::string_view FormatName(TextFormat format);
std::optional<TextFormat> ParseFormat(std::string_view name);

// What an article stores for its body: the HTML that every page shows and,
// for Markdown, the source it was made from (invalid for HTML).
struct ArticleBody {
  std::string html;
  mysql::NullString markdown;
};

// The stored body of the form's text in `format`: Markdown rendered with
// GitHub's extensions (raw HTML kept, headings with ids, footnotes with a
// Russian back link label), HTML as it is.
error::Expected<ArticleBody> RenderBody(TextFormat format, std::string_view text);

// The message for the text field when `failure` is RenderBody refusing a
// Markdown text (too large or too complex); nothing for other failures.
std::optional<std::string> BodyMessage(const error::Error& failure);

}  // namespace admin
