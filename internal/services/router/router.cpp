#include "internal/services/router/router.h"

#include <map>
#include <memory>
#include <string>

#include "internal/interfaces/env.h"
#include "internal/services/env/settings.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/media.h"
#include "internal/services/health/health.h"
#include "internal/services/router/admin_gate.h"
#include "internal/services/router/cross_site.h"
#include "lib/base64/base64.h"
#include "lib/http/app.h"
#include "lib/http/basic_auth.h"
#include "lib/monitor/monitor.h"
#include "lib/text/ascii.h"

namespace router {
namespace {

// The old article add and delete routes, kept as empty answers so that old
// links still succeed; articles are written under new, save and remove.
error::Expected<void> EmptySuccess(http::Ctx&) { return {}; }

constexpr std::string_view kUploadPath = "/admin/media/upload";

// Only the upload takes bodies over the general 4 MiB, up to MEDIA_MAX_MB,
// and only from a request that carries the admin's credentials, so nobody
// else can make the server hold that much.
void AcceptUploads(const interfaces::IApp& app, const std::string& user, const std::string& password) {
  const std::string expected = "Basic " + base64::Encode(user + ":" + password);
  app.GetWebApp().AcceptLargeBody({
      .path = std::string(kUploadPath),
      .max_bytes = static_cast<std::size_t>(app.GetEnvService().GetSettings().mediaMaxMB.value) << 20,
      .min_bytes_per_second = 64 * 1024,
      .admit =
          [expected](const http::HeaderList& headers) {
            for (const auto& [name, value] : headers) {
              if (text::EqualsIgnoreCase(name, "Authorization")) return value == expected;
            }
            return false;
          },
  });
}

void ApplyAdminRoutes(const interfaces::IApp& app, const std::string& user, const std::string& password,
                      AdminGuard guard) {
  AcceptUploads(app, user, password);
  http::Router admin =
      app.GetWebApp().Group("/admin", AdminGate(http::BasicAuth({{user, password}}), std::move(guard)));
  admin.Use(RefuseCrossSite());

  // The sampler starts now and runs for the life of the process.
  admin.Get("/metrics", admin::MetricsHandler(app, std::make_shared<monitor::Monitor>()));
  admin.Get("/", admin::ArticleHandler(app));
  admin.All("/article/add", EmptySuccess);
  admin.All("/article/edit/:id<int>", admin::EditArticleHandler(app));
  admin.All("/article/delete/:id<int>", EmptySuccess);
  admin.Get("/tag", admin::TagHandler(app));
  admin.All("/tag/add", admin::AddTagHandler(app));
  admin.All("/tag/edit/:id<int>", admin::EditTagHandler(app));
  admin.All("/tag/delete/:id<int>", admin::DeleteTagHandler(app));

  // Writing articles: paths of their own, so none of the routes above
  // changes meaning.
  admin.All("/article/new", admin::NewArticleHandler(app));
  admin.All("/article/new/:draft<int>", admin::NewArticleHandler(app));
  admin.All("/article/save/:id<int>", admin::SaveArticleHandler(app));
  admin.All("/article/remove/:id<int>", admin::RemoveArticleHandler(app));
  admin.Get("/article/preview/:id<int>", admin::PreviewArticleHandler(app));
  admin.Get("/article/drafts", admin::DraftsHandler(app));
  // The editor's own requests: previews of the form as it stands, autosaves
  // and revisions.
  admin.Post("/article/preview", admin::FormPreviewHandler(app));
  admin.Post("/article/preview/:id<int>", admin::FormPreviewHandler(app));
  admin.Post("/article/autosave", admin::AutosaveArticleHandler(app));
  admin.Post("/article/autosave/:id<int>", admin::AutosaveArticleHandler(app));
  admin.Get("/article/revision/:id<int>", admin::RevisionPreviewHandler(app));
  admin.All("/article/restore/:id<int>", admin::RestoreRevisionHandler(app));
  if (app.GetEnvService().GetSettings().pageSize.value > 0) {
    admin.Get("/page/:n", admin::ArticleListPageHandler(app));
    admin.Get("/article/drafts/page/:n", admin::DraftsPageHandler(app));
  }

  // Pictures: the upload the editor posts, the state of a picture's
  // copies, the pictures to choose from, and the media page.
  admin.Post(kUploadPath.substr(6), admin::UploadMediaHandler(app));
  admin.Get("/media/status/:id<int>", admin::MediaStatusHandler(app));
  admin.Get("/media/pictures", admin::MediaPicturesHandler(app));
  admin.Get("/media", admin::MediaListHandler(app));
  admin.Post("/media/alt/:id<int>", admin::MediaAltHandler(app));
  admin.Post("/media/delete/:id<int>", admin::DeleteMediaHandler(app));
}

}  // namespace

error::Expected<void> ApplyRoutes(const interfaces::IApp& app) {
  http::App& web = app.GetWebApp();
  // The public pages: a kept page answers on the I/O thread; a miss, a
  // render or the first gzip copy is built on a worker.
  web.Get("/", {.kept = handler::KeptMainPage(app), .build = handler::MainPageHandler(app)});
  web.Get("/tag", {.kept = handler::KeptTagIndex(app), .build = handler::TagIndexHandler(app)});
  web.Get("/tag/:tag", {.kept = handler::KeptTagPage(app), .build = handler::TagHandler(app)});
  web.Get("/article/:article",
          {.kept = handler::KeptArticlePage(app), .build = handler::ArticleHandler(app)});
  const interfaces::IEnv& env = app.GetEnvService();
  const bool paged = env.GetSettings().pageSize.value > 0;
  if (paged) {
    web.Get("/page/:n", {.kept = handler::KeptMainPageN(app), .build = handler::MainPageNHandler(app)});
    web.Get("/tag/:tag/page/:n",
            {.kept = handler::KeptTagPageN(app), .build = handler::TagPageNHandler(app)});
  }
  // Feeds, sitemap and robots.txt. "/tag/:tag" takes one segment only, so
  // the tag's feed needs a route of its own.
  web.Get("/feed.atom", {.kept = handler::KeptSiteFeed(app), .build = handler::SiteFeedHandler(app)});
  web.Get("/tag/:tag/feed.atom", {.kept = handler::KeptTagFeed(app), .build = handler::TagFeedHandler(app)});
  web.Get("/sitemap.xml", {.kept = handler::KeptSitemap(app), .build = handler::SitemapHandler(app)});
  web.Get("/robots.txt", {.kept = handler::KeptRobots(app), .build = handler::RobotsHandler(app)});
  // Copies of uploaded pictures, kept in their own cache.
  web.Get("/media/:file", {.kept = handler::KeptMedia(app), .build = handler::MediaHandler(app)});
  // Queries are unbounded, so its answers are never kept: no kept part.
  web.Get("/search", handler::SearchHandler(app));
  // For load balancers: answered here, before the static files, and never by the error page.
  web.Get("/healthz", health::HealthHandler(app));

  const std::string& user = env.GetAdminUser();
  const std::string& password = env.GetAdminPassword();
  if (user.empty() || password.empty()) return {};
  ApplyAdminRoutes(app, user, password, ReadAdminGuard(env));
  return {};
}

}  // namespace router
