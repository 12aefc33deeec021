#pragma once

#include <cstdint>
#include <string>

#include "lib/mysql/null_string.h"

namespace models {

// One whole article as stored; PublishTime is the date-time text exactly as
// the database returns it ("2023-01-05 10:00:00").
struct Article {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string Text;
  mysql::NullString PreviewText;
  bool IsActive = false;
  mysql::NullString Image;
  mysql::NullString MetaKeywords;
  mysql::NullString MetaDescription;
};

// One entry of an article list.
struct ArticlePreview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  mysql::NullString PreviewText;
  mysql::NullString Image;
};

// What a list of every published article keeps of each: its address, title
// and stored publish time, without the texts of a card.
struct ArticleHeading {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
};

}  // namespace models
