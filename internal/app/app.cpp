#include "internal/app/app.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "internal/app/stop_signals.h"
#include "internal/interfaces/clock.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/mailer.h"
#include "internal/interfaces/repository.h"
#include "internal/interfaces/search.h"
#include "internal/repositories/article_repository.h"
#include "internal/repositories/media_repository.h"
#include "internal/repositories/revision_repository.h"
#include "internal/repositories/tag_repository.h"
#include "internal/services/blogindex/blogindex.h"
#include "internal/services/cache/cache.h"
#include "internal/services/cachecheck/cachecheck.h"
#include "internal/services/config/config.h"
#include "internal/services/db/db.h"
#include "internal/services/env/env.h"
#include "internal/services/handler/handler.h"
#include "internal/services/mailer/mail_queue.h"
#include "internal/services/mailer/mailer.h"
#include "internal/services/media/service.h"
#include "internal/services/migrations/migrations.h"
#include "internal/services/refresher/refresher.h"
#include "internal/services/router/router.h"
#include "internal/services/schedule/schedule.h"
#include "internal/services/sitesearch/sitesearch.h"
#include "lib/http/app.h"
#include "lib/http/cors.h"
#include "lib/mysql/db.h"
#include "lib/tmpl/engine.h"

namespace app {

namespace {
// How long a stop waits for requests under way, and then for the failure
// mails still queued.
constexpr auto kRequestGrace = std::chrono::seconds(10);
constexpr auto kMailGrace = std::chrono::seconds(5);

// Static files: styles, scripts and drawings go gzipped. Links that carry
// ?v=STATIC_VERSION change with every release, so their answers are kept a
// year; anything else (an article's picture, a favicon asked for by its bare
// name) may change under the same address, so browsers keep it five
// minutes: a change reaches readers soon, and a reader going from page to
// page does not ask again for every file (after that, Last-Modified makes
// the asking a 304).
http::StaticOptions StaticFileOptions(const interfaces::IEnv& env) {
  return http::StaticOptions{
      .gzip_types = {"text/css", "text/javascript", "application/javascript", "image/svg+xml"},
      .immutable_version = env.GetSettings().staticVersion.value,
      .max_age = std::chrono::minutes(5),
  };
}
}  // namespace

App::App() = default;
App::~App() = default;

interfaces::IArticleRepository& App::GetArticleRepository() const { return *articleRepository; }
interfaces::ICache& App::GetCacheService() const { return *cache; }
mysql::DB& App::GetDBService() const { return *db; }
const interfaces::IEnv& App::GetEnvService() const { return *env; }
http::App& App::GetWebApp() const { return *webApp; }
interfaces::IMailer& App::GetMailerService() const { return *mailer; }
interfaces::ITagRepository& App::GetTagRepository() const { return *tagRepository; }
interfaces::IRevisionRepository& App::GetRevisionRepository() const { return *revisionRepository; }
interfaces::IMediaRepository& App::GetMediaRepository() const { return *mediaRepository; }
interfaces::IMediaService& App::GetMediaService() const { return *mediaService; }
interfaces::IBlogIndex& App::GetBlogIndex() const { return *blogIndex; }
const tmpl::Engine& App::GetViews() const { return *views; }
interfaces::IRefresher& App::GetRefresher() const { return *refresher; }
const interfaces::IClock& App::GetClock() const { return *clock; }
const interfaces::ISearch& App::GetSearch() const { return *search; }
const std::string& App::GetSiteAddress() const { return siteAddress; }

error::Expected<std::unique_ptr<App>> Init() {
  auto a = std::make_unique<App>();

  ERROR_TRY_ASSIGN(a->env, env::Init());
  // Read once here: absolute links never take the address from a request.
  a->siteAddress = a->env->GetSettings().siteURL.value;
  ERROR_TRY_ASSIGN(a->db, db::Init(*a->env));
  ERROR_TRY(migrations::Apply(*a->db));

  a->articleRepository = repositories::NewArticleRepository(a->db);
  a->tagRepository = repositories::NewTagRepository(a->db);
  a->revisionRepository = repositories::NewRevisionRepository(a->db);
  a->cache = cache::Init(*a->env);
  a->mediaRepository = repositories::NewMediaRepository(a->db);
  a->mediaService = std::make_unique<media::Service>(
      a->mediaRepository, a->cache, static_cast<std::size_t>(a->env->GetSettings().mediaCacheMB.value) << 20);
  a->clock = schedule::SystemClock();
  a->blogIndex = blogindex::Init(a->articleRepository, a->tagRepository, a->cache, a->clock,
                                 static_cast<std::int64_t>(handler::maxArticlesCount));
  // Listens to the cache before anything can flush it.
  a->schedule = schedule::Init(a->articleRepository, a->cache, a->clock);
  a->mailer = mailer::Init(*a->env);
  // Reads its first fingerprint now, before any page is cached.
  a->cacheCheck = cachecheck::Init(*a->env, a->db, a->cache);
  // Its first build starts now, in the background; "/search" answers that
  // it is getting ready until the build is done.
  ERROR_TRY_ASSIGN(a->search, sitesearch::Init(a->env->GetSettings().searchDir.value, a->articleRepository,
                                               a->tagRepository, a->cache, a->clock));

  // The settings and the routes get the record while it is still being
  // assembled; they read the services only when requests come.
  config::Settings settings = config::Init(*a);
  a->views = std::move(settings.views);
  // Every template is parsed once, now; a failure is shown and start-up goes on.
  if (auto loaded = a->views->Load(); !loaded) {
    std::printf("views: %s\n", loaded.error().Text().c_str());
    std::fflush(stdout);
  }
  // The public pages' policy names the analytics snippet's hashes, so it
  // is made from the loaded templates.
  settings.server.headers = config::SecurityHeaders(*a->env, *a->views);
  a->refresher = refresher::Init();
  a->webApp = std::make_unique<http::App>(std::move(settings.server));
  ERROR_TRY(router::ApplyRoutes(*a));
  // After every route. Both have kept parts, so a path that is no page
  // reaches the kept not-found page without leaving the connection's I/O
  // thread; a failure thrown by any handler is contained by the server
  // itself and reaches the error handler as an internal error.
  a->webApp->Static("/", "../../web", StaticFileOptions(a->GetEnvService()));
  a->webApp->Use(http::Cors());
  // Pictures a stopped instance left without copies are made again now.
  a->mediaService->Start();
  return a;
}

error::Expected<void> App::Run() {
  ERROR_TRY(webApp->Start(":" + env->GetAppPort()));
  std::promise<bool> drained;
  std::future<bool> requestsFinished = drained.get_future();
  StopSignals signals([this, &drained] { drained.set_value(webApp->Shutdown(kRequestGrace)); });
  auto served = webApp->Wait();
  if (!signals.Requested()) return served;

  // The stop, in order: requests (above), the cache check and the
  // schedule, the pictures being made, the queued mails, the search's
  // rebuilds, the database pool. A second signal still ends it at once.
  const bool finished = requestsFinished.get();
  cacheCheck.reset();
  schedule.reset();
  // Waits for a picture whose copies are being made.
  if (finished) mediaService.reset();
  // Drain logs the mails it had to drop.
  if (auto* queue = dynamic_cast<mailer::MailQueue*>(mailer.get())) queue->Drain(kMailGrace);
  // Handlers still running use the services, so nothing more is closed.
  if (!finished) {
    return error::Fail("stopping: requests still running after " + std::to_string(kRequestGrace.count()) +
                       " s were cut off");
  }
  mediaRepository.reset();
  search.reset();
  articleRepository.reset();
  tagRepository.reset();
  revisionRepository.reset();
  db.reset();
  return {};
}

}  // namespace app
