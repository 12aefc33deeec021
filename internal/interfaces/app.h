#pragma once

#include <string>

namespace http {
class App;
}
namespace mysql {
class DB;
}
namespace tmpl {
class Engine;
}

namespace interfaces {

class IArticleRepository;
class IBlogIndex;
class ICache;
class IClock;
class IRefresher;
class IEnv;
class IMailer;
class IMediaRepository;
class IMediaService;
class IRevisionRepository;
class ISearch;
class ITagRepository;

// IApp is the way every request function reaches the services, at the moment
// of use. All of them are made once at start-up and never change afterwards,
// so they are read from any thread without locks.
class IApp {
 public:
  virtual ~IApp() = default;
  virtual IArticleRepository& GetArticleRepository() const = 0;
  virtual ICache& GetCacheService() const = 0;
  virtual mysql::DB& GetDBService() const = 0;
  virtual const IEnv& GetEnvService() const = 0;
  virtual http::App& GetWebApp() const = 0;
  virtual IMailer& GetMailerService() const = 0;
  virtual ITagRepository& GetTagRepository() const = 0;
  // Earlier versions and autosaves of articles.
  virtual IRevisionRepository& GetRevisionRepository() const = 0;
  // Uploaded pictures and the service that makes and keeps their copies.
  virtual IMediaRepository& GetMediaRepository() const = 0;
  virtual IMediaService& GetMediaService() const = 0;
  // The blog index of the page cache's current generation.
  virtual IBlogIndex& GetBlogIndex() const = 0;
  // The view engine over the page templates, loaded at start-up.
  virtual const tmpl::Engine& GetViews() const = 0;
  // Renews kept pages past their life off the request path.
  virtual IRefresher& GetRefresher() const = 0;
  // The time that decides which published articles readers see.
  virtual const IClock& GetClock() const = 0;
  // The full-text search over the public articles, built in the background.
  virtual const ISearch& GetSearch() const = 0;
  // The site's public address from SITE_URL ("https://example.org", no
  // trailing "/"), checked at start-up; every absolute link starts with it.
  virtual const std::string& GetSiteAddress() const = 0;
};

}  // namespace interfaces
