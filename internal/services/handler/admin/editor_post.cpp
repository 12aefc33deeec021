/*
 * Reads a post of the article editor in a fixed order: the stored article or a new form dated
 * today is loaded first, the body is parsed over it, then tags and editor keys are taken.
 */
#include "internal/services/handler/admin/editor_post.h"

#include "internal/helpers/datetime.h"
#include "internal/interfaces/repository.h"

namespace admin {

error::Expected<EditorPost> ReadEditorPost(const interfaces::IApp& app, http::Ctx& c) {
  EditorPost post;
  TextFormat format = TextFormat::Markdown;
  if (!c.Params("id").empty()) {
    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(StoredArticleForm read, ReadStoredArticleForm(app, c, id));
    post.stored = std::move(read.stored);
    post.form = std::move(read.form);
    post.allTags = std::move(read.allTags);
    format = read.format;
  } else {
    ERROR_TRY_ASSIGN(post.allTags, app.GetTagRepository().GetAll(c.Context()));
    post.form.PublishTime = Today();
  }
  ERROR_TRY(c.BodyParser(post.form));
  // Set after parsing, so an id in the body cannot replace the one from the path; 0 marks a new
  // article.
  post.form.ID = post.stored ? post.stored->ID : 0;
  post.tagIDs = PostedTags(c, post.allTags, post.form);
  post.editor = PostedEditorFields(c, format);
  return post;
}

std::string ShownPublishTime(const EditorPost& post) {
  const std::string_view stored = post.stored ? std::string_view(post.stored->PublishTime) : "";
  if (auto shown = StoredPublishTime(post.form.PublishTime, stored, "00:00:00")) return *shown;
  // Reached when the posted text is no date or time: the stored time is shown, or the current one
  // for a new article.
  if (post.stored) return post.stored->PublishTime;
  return PublishTimeText(Today(), TimeOfDayNow());
}

}  // namespace admin
