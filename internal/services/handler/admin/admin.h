#pragma once

#include "internal/interfaces/app.h"
#include "lib/http/handler.h"

namespace admin {

// The admin pages, rendered inside "admin/_layout". Each factory returns the
// request function of its route; it reaches the stores and the page cache
// through `app` when it runs.

// "/admin": the published articles, newest first.
http::Handler ArticleHandler(const interfaces::IApp& app);
// "/admin/article/edit/:id<int>": the article's form; a POST is decoded over
// the stored values and validated, and the page is shown again. Nothing is
// stored.
http::Handler EditArticleHandler(const interfaces::IApp& app);

// "/admin/tag": every tag.
http::Handler TagHandler(const interfaces::IApp& app);
// "/admin/tag/add", "/admin/tag/edit/:id<int>", "/admin/tag/delete/:id<int>":
// any method but POST shows the page; a POST that passes validation and the
// slug-clash check writes once, empties the page cache and redirects to
// "/admin/tag".
http::Handler AddTagHandler(const interfaces::IApp& app);
http::Handler EditTagHandler(const interfaces::IApp& app);
http::Handler DeleteTagHandler(const interfaces::IApp& app);

}  // namespace admin
