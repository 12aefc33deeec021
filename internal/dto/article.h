#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>

namespace dto {

// One article page's view: PublishTime is the long Russian date
// ("5 января 2023") and every nullable stored text is plain (empty for NULL).
// Described so that templates reach the fields by name.
struct ArticleDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string Text;
  std::string Image;
  std::string MetaKeywords;
  std::string MetaDescription;
};

BOOST_DESCRIBE_STRUCT(ArticleDTO, (),
                      (ID, URL, Title, PublishTime, Text, Image, MetaKeywords, MetaDescription))

// One entry of an article list, with the long Russian date and plain texts.
struct ArticlePreviewDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string PreviewText;
  std::string Image;
};

BOOST_DESCRIBE_STRUCT(ArticlePreviewDTO, (), (ID, URL, Title, PublishTime, PreviewText, Image))

}  // namespace dto
