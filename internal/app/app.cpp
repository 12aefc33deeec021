#include "internal/app/app.h"

#include <chrono>
#include <future>
#include <string>

#include "internal/app/stop_signals.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/mailer.h"
#include "internal/interfaces/repository.h"
#include "internal/repositories/article_repository.h"
#include "internal/repositories/tag_repository.h"
#include "internal/services/cache/cache.h"
#include "internal/services/cachecheck/cachecheck.h"
#include "internal/services/config/config.h"
#include "internal/services/db/db.h"
#include "internal/services/env/env.h"
#include "internal/services/feed/site_address.h"
#include "internal/services/mailer/mail_queue.h"
#include "internal/services/mailer/mailer.h"
#include "internal/services/migrations/migrations.h"
#include "internal/services/router/router.h"
#include "lib/http/app.h"
#include "lib/http/cors.h"
#include "lib/http/recover.h"
#include "lib/mysql/db.h"

namespace app {

namespace {
// How long a stop waits for requests under way, and then for the failure
// mails still queued.
constexpr auto kRequestGrace = std::chrono::seconds(10);
constexpr auto kMailGrace = std::chrono::seconds(5);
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
const std::string& App::GetSiteAddress() const { return siteAddress; }

error::Expected<std::unique_ptr<App>> Init() {
  auto a = std::make_unique<App>();

  ERROR_TRY_ASSIGN(a->env, env::Init());
  // Read once here: absolute links never take the address from a request.
  ERROR_TRY_ASSIGN(a->siteAddress, feed::SiteAddress(a->env->GetSiteURL()));
  ERROR_TRY_ASSIGN(a->db, db::Init(*a->env));
  ERROR_TRY(migrations::Apply(*a->db));

  a->articleRepository = repositories::NewArticleRepository(a->db);
  a->tagRepository = repositories::NewTagRepository(a->db);
  ERROR_TRY_ASSIGN(a->cache, cache::Init(*a->env));
  ERROR_TRY_ASSIGN(a->mailer, mailer::Init(*a->env));
  // Reads its first fingerprint now, before any page is cached.
  ERROR_TRY_ASSIGN(a->cacheCheck, cachecheck::Init(*a->env, a->db, a->cache));

  // The settings and the routes get the record while it is still being
  // assembled; they read the services only when requests come.
  a->webApp = std::make_unique<http::App>(config::Init(*a));
  ERROR_TRY(router::ApplyRoutes(*a));
  // None of these blocks: a path that is no page reaches the kept
  // not-found page without leaving the connection's I/O thread.
  http::Router shared = a->webApp->InlineFirst();
  shared.Static("/", "../../web");
  shared.Use(http::Cors());
  shared.Use(http::Recover());
  return a;
}

error::Expected<void> App::Run() {
  ERROR_TRY(webApp->Start(":" + env->GetAppPort()));
  std::promise<bool> drained;
  std::future<bool> requestsFinished = drained.get_future();
  StopSignals signals([this, &drained] { drained.set_value(webApp->Shutdown(kRequestGrace)); });
  auto served = webApp->Wait();
  if (!signals.Requested()) return served;

  // The stop, in order: requests (above), the cache check, the queued
  // mails, the database pool. A second signal still ends it at once.
  const bool finished = requestsFinished.get();
  cacheCheck.reset();
  // Drain logs the mails it had to drop.
  if (auto* queue = dynamic_cast<mailer::MailQueue*>(mailer.get())) queue->Drain(kMailGrace);
  // Handlers still running use the services, so nothing more is closed.
  if (!finished) {
    return error::Fail("stopping: requests still running after " + std::to_string(kRequestGrace.count()) +
                       " s were cut off");
  }
  articleRepository.reset();
  tagRepository.reset();
  db.reset();
  return {};
}

}  // namespace app
