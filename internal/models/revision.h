#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/mysql/null_string.h"

namespace models {

// What a revision is: the version a save replaced, or the editor's form as
// an autosave left it.
enum class RevisionKind { Kept = 0, Autosave = 1 };

// One revision of an article, whole: the article's fields as they were (a
// kept version) or as the form held them (an autosave). Text is HTML;
// TextMarkdown is the Markdown source it was made from, invalid for an
// article written in HTML. PublishTime is a stored date-time text for a
// kept version and the form's date for an autosave. SavedAt is the server's
// local time of the save or autosave ("2025-03-04 10:00:00.123456").
struct Revision {
  std::int64_t ID = 0;
  std::optional<std::int64_t> ArticleID;  // none: an article not saved yet
  RevisionKind Kind = RevisionKind::Kept;
  std::string Session;  // an autosave's editing session; empty for a kept version
  std::string SavedAt;
  std::string Title;
  std::string URL;
  mysql::NullString Image;
  mysql::NullString PreviewText;
  mysql::NullString MetaKeywords;
  mysql::NullString MetaDescription;
  std::string Text;
  mysql::NullString TextMarkdown;
  bool IsActive = false;
  std::string PublishTime;
  std::vector<std::int64_t> Tags;
};

// One entry of a revision list.
struct RevisionEntry {
  std::int64_t ID = 0;
  RevisionKind Kind = RevisionKind::Kept;
  std::string SavedAt;
  std::string Title;
};

}  // namespace models
