#pragma once

#include <memory>

#include "internal/interfaces/app.h"
#include "lib/http/handler.h"

namespace monitor {
class Monitor;
}

namespace admin {

// The admin pages, rendered inside "admin/_layout". Each factory returns the
// request function of its route; it reaches the stores and the page cache
// through `app` when it runs.

// "/admin": the published articles, newest first; with a page size
// (PAGE_SIZE) the first 50, and "/admin/page/:n" the next ones.
http::Handler ArticleHandler(const interfaces::IApp& app);
http::Handler ArticleListPageHandler(const interfaces::IApp& app);
// "/admin/article/edit/:id<int>": the article's form; a POST is decoded over
// the stored values and validated, and the page is shown again. Nothing is
// stored (its "Сохранить" button posts to the save route).
http::Handler EditArticleHandler(const interfaces::IApp& app);

// "/admin/article/new": an empty form (Markdown), or with ":draft<int>" the
// autosave of an article never saved; a valid POST creates the article
// and redirects to its edit page.
http::Handler NewArticleHandler(const interfaces::IApp& app);
// "/admin/article/save/:id<int>": a POST decoded over the stored values is
// validated and stored with its tag choice (the version it replaces kept as
// a revision), then redirects to the edit page.
http::Handler SaveArticleHandler(const interfaces::IApp& app);
// "/admin/article/restore/:id<int>": a POST saves revision `id` over its
// article, as a save of that text would; an autosave of an article never
// saved opens on the new-article page instead.
http::Handler RestoreRevisionHandler(const interfaces::IApp& app);
// "/admin/article/autosave" and "/admin/article/autosave/:id<int>": a POST
// of the form keeps it as the autosave of its editing session and answers
// a short text (200, or 4xx with the reason); nothing else is written.
http::Handler AutosaveArticleHandler(const interfaces::IApp& app);
// POST "/admin/article/preview" and "/admin/article/preview/:id<int>": the
// posted form through the public article template, never cached.
http::Handler FormPreviewHandler(const interfaces::IApp& app);
// "/admin/article/revision/:id<int>": revision `id` through the public
// article template, never cached.
http::Handler RevisionPreviewHandler(const interfaces::IApp& app);
// "/admin/article/remove/:id<int>": a confirmation page; a POST deletes the
// article and redirects to "/admin".
http::Handler RemoveArticleHandler(const interfaces::IApp& app);
// "/admin/article/drafts": the hidden articles, newest first; paged like
// the article list, at "/admin/article/drafts/page/:n".
http::Handler DraftsHandler(const interfaces::IApp& app);
http::Handler DraftsPageHandler(const interfaces::IApp& app);
// "/admin/article/preview/:id<int>": the public page of any article,
// published or not, never cached.
http::Handler PreviewArticleHandler(const interfaces::IApp& app);

// "/admin/metrics": the figures of `metrics` as JSON for an "Accept" of
// exactly "application/json", else the metrics page inside the admin
// layout; a method other than GET (or HEAD) is method-not-allowed.
http::Handler MetricsHandler(const interfaces::IApp& app, std::shared_ptr<const monitor::Monitor> metrics);

// "/admin/tag": every tag.
http::Handler TagHandler(const interfaces::IApp& app);
// "/admin/tag/add", "/admin/tag/edit/:id<int>", "/admin/tag/delete/:id<int>":
// any method but POST shows the page; a POST that passes validation and the
// slug-clash check writes once, empties the page cache and redirects to
// "/admin/tag".
http::Handler AddTagHandler(const interfaces::IApp& app);
http::Handler EditTagHandler(const interfaces::IApp& app);
http::Handler DeleteTagHandler(const interfaces::IApp& app);

// Pictures (media.cpp). The upload takes the file as the request body
// (its name and alt text in the percent-encoded headers "X-File-Name" and
// "X-Alt"), checks it (lib/image) and stores it, queues its copies and
// answers 201 with the picture as JSON, or 422 with {"error": message} for a
// file that is refused. The status answers that JSON for one picture, the
// pictures list it for every picture that can be shown; the media page
// lists them with their copies and uses, sets alt texts and deletes a
// picture no article uses.
http::Handler UploadMediaHandler(const interfaces::IApp& app);
http::Handler MediaStatusHandler(const interfaces::IApp& app);
http::Handler MediaPicturesHandler(const interfaces::IApp& app);
http::Handler MediaListHandler(const interfaces::IApp& app);
http::Handler MediaAltHandler(const interfaces::IApp& app);
http::Handler DeleteMediaHandler(const interfaces::IApp& app);

}  // namespace admin
