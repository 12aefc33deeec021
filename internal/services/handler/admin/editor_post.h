#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/interfaces/app.h"
#include "internal/models/article.h"
#include "internal/models/article_form.h"
#include "internal/models/tag.h"
#include "internal/services/handler/admin/article_form_page.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"

namespace admin {

// The article form as the editor's script posts it for a preview or an
// autosave, without storing anything: decoded over the stored article named
// by the route's "id" (the not-found error when there is none), or over an
// empty form with today's date when the route has no id (an article not
// saved yet).
struct EditorPost {
  std::optional<models::Article> stored;
  models::ArticleForm form;
  PostedEditor editor;  // format and session
  std::vector<models::Tag> allTags;
  std::vector<std::int64_t> tagIDs;  // the ticked tags that exist
};
error::Expected<EditorPost> ReadEditorPost(const interfaces::IApp& app, http::Ctx& c);

// The stored date-time text the page of `post` shows: the form's date and
// time, or its date with the stored time of day when the date is kept,
// midnight for another valid date, and the stored time (now for a new
// article) when the field holds neither shape.
std::string ShownPublishTime(const EditorPost& post);

}  // namespace admin
