#pragma once

#include <memory>
#include <string>

#include "internal/interfaces/app.h"
#include "lib/error/error.h"

namespace cachecheck {
class Service;
}
namespace media {
class Service;
}
namespace schedule {
class Service;
}

namespace app {

// App is the application record: one reference to each service, made once by
// Init and never changed afterwards. Request functions reach the services
// only through its IApp accessors.
class App final : public interfaces::IApp {
 public:
  App();
  ~App() override;

  interfaces::IArticleRepository& GetArticleRepository() const override;
  interfaces::ICache& GetCacheService() const override;
  mysql::DB& GetDBService() const override;
  const interfaces::IEnv& GetEnvService() const override;
  http::App& GetWebApp() const override;
  interfaces::IMailer& GetMailerService() const override;
  interfaces::ITagRepository& GetTagRepository() const override;
  interfaces::IRevisionRepository& GetRevisionRepository() const override;
  interfaces::IMediaRepository& GetMediaRepository() const override;
  interfaces::IMediaService& GetMediaService() const override;
  interfaces::IBlogIndex& GetBlogIndex() const override;
  const tmpl::Engine& GetViews() const override;
  interfaces::IRefresher& GetRefresher() const override;
  const interfaces::IClock& GetClock() const override;
  const interfaces::ISearch& GetSearch() const override;
  const std::string& GetSiteAddress() const override;

  // Listens on ":" + APP_PORT and serves until listening fails (its error)
  // or SIGINT/SIGTERM comes (see StopSignals). A stop closes the port, lets
  // requests under way finish for up to 10 s, sends the queued failure mails
  // for up to 5 s and closes the database pool; it succeeds when every
  // request finished in time. Call once, from main.
  error::Expected<void> Run();

 private:
  friend error::Expected<std::unique_ptr<App>> Init();

  std::shared_ptr<mysql::DB> db;
  std::shared_ptr<const interfaces::IEnv> env;
  std::shared_ptr<interfaces::ICache> cache;
  std::shared_ptr<const interfaces::IClock> clock;
  std::shared_ptr<interfaces::IMailer> mailer;
  std::shared_ptr<interfaces::IArticleRepository> articleRepository;
  std::shared_ptr<interfaces::ITagRepository> tagRepository;
  std::shared_ptr<interfaces::IRevisionRepository> revisionRepository;
  std::shared_ptr<interfaces::IMediaRepository> mediaRepository;
  std::unique_ptr<media::Service> mediaService;
  std::shared_ptr<interfaces::IBlogIndex> blogIndex;
  std::shared_ptr<tmpl::Engine> views;
  std::unique_ptr<interfaces::IRefresher> refresher;
  std::unique_ptr<interfaces::ISearch> search;
  std::unique_ptr<http::App> webApp;
  std::unique_ptr<cachecheck::Service> cacheCheck;  // null unless CACHE_CHECK_SECONDS is set
  std::unique_ptr<schedule::Service> schedule;      // ends generations at scheduled publish times
  std::string siteAddress;
};

// Init assembles the application: settings, site address, database (opened,
// pinged and brought up to date with db/migrations), stores, page cache, blog
// index, scheduled publishing, mail sender, cache check, search, server settings and the HTTP application
// with every route. The first failure is returned and nothing else is made.
error::Expected<std::unique_ptr<App>> Init();

}  // namespace app
