// The author's previews through the public article template, never
// cached: the form as it stands (the editor's live preview, before the
// first save too) and any revision.
#include <set>

#include "internal/helpers/datetime.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article_form.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/article_body.h"
#include "internal/services/handler/admin/article_form_page.h"
#include "internal/services/handler/admin/article_pictures.h"
#include "internal/services/handler/admin/editor_post.h"
#include "internal/services/handler/admin/preview_page.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"

namespace admin {
namespace {

// The tags of `allTags` whose ids are among `ids`, in the order of `allTags`.
std::vector<models::Tag> TagsOf(const std::vector<models::Tag>& allTags,
                                const std::vector<std::int64_t>& ids) {
  const std::set<std::int64_t> wanted(ids.begin(), ids.end());
  std::vector<models::Tag> tags;
  for (const models::Tag& tag : allTags) {
    if (wanted.contains(tag.ID)) tags.push_back(tag);
  }
  return tags;
}

// A stored date-time text for a revision's publish time: its own when it is
// one, the form's date and time (a date alone at midnight), or else the
// time it was saved.
std::string RevisionPublishTime(const models::Revision& revision) {
  if (helpers::ParseDateTime(revision.PublishTime)) return revision.PublishTime;
  if (auto form = StoredPublishTime(revision.PublishTime, "", "00:00:00")) return *form;
  return revision.SavedAt.substr(0, 19);
}

}  // namespace

http::Handler FormPreviewHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(EditorPost post, ReadEditorPost(app, c));
    models::Article article = mapper::ConvertArticleFormToModel(post.form, ShownPublishTime(post));
    auto body = RenderBody(post.editor.format, post.form.Text);
    if (body) {
      ERROR_TRY_ASSIGN(article.Text, MarkPictures(app, c.Context(), std::move(body->html)));
    } else {
      // A text the renderer refuses shows why in place of the article.
      std::optional<std::string> message = BodyMessage(body.error());
      if (!message) return std::unexpected(body.error());
      article.Text = "<p class=\"preview-note\">" + *message + "</p>";
    }
    ERROR_TRY_ASSIGN(tmpl::Map data,
                     handler::ArticlePageData(app, c, article, TagsOf(post.allTags, post.tagIDs)));
    // Shown in the editor's frame: the way back is the editor's text field,
    // in the page that holds the frame.
    return RenderPreview(c, app, std::move(data), "#text", "так статью увидят читатели");
  };
}

http::Handler RevisionPreviewHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(const models::Revision revision,
                     handler::NotFoundIfNoRows(app.GetRevisionRepository().GetByID(c.Context(), id)));
    ERROR_TRY_ASSIGN(std::vector<models::Tag> allTags, app.GetTagRepository().GetAll(c.Context()));
    models::Article article;
    article.ID = revision.ArticleID.value_or(0);
    article.URL = revision.URL;
    article.Title = revision.Title;
    article.PublishTime = RevisionPublishTime(revision);
    article.Text = revision.Text;
    article.PreviewText = revision.PreviewText;
    article.IsActive = revision.IsActive;
    article.Image = revision.Image;
    article.MetaKeywords = revision.MetaKeywords;
    article.MetaDescription = revision.MetaDescription;
    ERROR_TRY_ASSIGN(tmpl::Map data,
                     handler::ArticlePageData(app, c, article, TagsOf(allTags, revision.Tags)));
    const std::string back = revision.ArticleID ? "/admin/article/edit/" + std::to_string(*revision.ArticleID)
                                                : "/admin/article/new/" + std::to_string(revision.ID);
    return RenderPreview(c, app, std::move(data), back, DescribeRevision(revision.Kind, revision.SavedAt));
  };
}

}  // namespace admin
