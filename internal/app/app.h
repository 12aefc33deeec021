#pragma once

#include <memory>
#include <string>

#include "internal/interfaces/app.h"
#include "lib/error/error.h"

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
  const std::string& GetSiteAddress() const override;

  // Listens on ":" + APP_PORT and serves; returns only with the error that
  // ended listening.
  error::Expected<void> Run();

 private:
  friend error::Expected<std::unique_ptr<App>> Init();

  std::shared_ptr<mysql::DB> db;
  std::shared_ptr<const interfaces::IEnv> env;
  std::shared_ptr<interfaces::ICache> cache;
  std::shared_ptr<interfaces::IMailer> mailer;
  std::shared_ptr<interfaces::IArticleRepository> articleRepository;
  std::shared_ptr<interfaces::ITagRepository> tagRepository;
  std::unique_ptr<http::App> webApp;
  std::string siteAddress;
};

// Init assembles the application: settings, database (opened and pinged),
// stores, page cache, mail sender, server settings and the HTTP application
// with every route. The first failure is returned and nothing else is made.
error::Expected<std::unique_ptr<App>> Init();

}  // namespace app
