#include "internal/services/config/config.h"

#include <string>

#include "internal/services/env/settings.h"
#include "lib/text/percent.h"
#include "lib/tmpl/engine.h"

namespace config {
namespace {

constexpr std::string_view kTemplateDir = "./../../internal/templates";
constexpr std::string_view kTemplateEnding = ".html";
// The application name, shown only by the framework's start-up banner, which is off.
constexpr std::string_view kAppName = "vellumwick";

}  // namespace

bool gridsep(std::int64_t i, std::int64_t l) { return (i + 1) % 3 == 0 && i + 1 != l; }

std::shared_ptr<tmpl::Engine> initEngine(const interfaces::IEnv& env) {
  auto engine = std::make_shared<tmpl::Engine>(std::string(kTemplateDir), std::string(kTemplateEnding));
  // Registration fails only for the name "embed" or after loading; neither
  // can happen to these fixed names on a new engine.
  // A page that shows the time is kept only briefly (see tmpl::RenderInfo).
  (void)engine->AddFunc("now", [] { return tmpl::Time::Now(); }, {.time_dependent = true});
  (void)engine->AddFunc("noescape", [](std::string str) { return tmpl::Html{std::move(str)}; });
  (void)engine->AddFunc("gridsep", gridsep);
  // A slug in a link: escaped exactly as the feeds, the sitemap and the
  // canonical addresses write it, which the pages also open.
  (void)engine->AddFunc("pathSegment", [](std::string_view slug) { return text::EscapePathSegment(slug); });
  (void)engine->AddFunc("version", [&env] { return env.GetStaticVersion(); });
  (void)engine->AddFunc("ga", [&env] { return env.IsGAEnabled(); });
  return engine;
}

Settings Init(const interfaces::IApp& app) {
  Settings settings;
  settings.views = initEngine(app.GetEnvService());
  settings.server.error_handler = initErrorHandler(app);
  settings.server.kept_error_handler = initKeptErrorHandler(app);
  settings.server.app_name = std::string(kAppName);
  settings.server.disable_startup_message = true;
  const env::Settings& values = app.GetEnvService().GetSettings();
  http::Limits& limits = settings.server.limits;
  limits.max_connections_per_client = static_cast<std::size_t>(values.maxConnsPerClient.value);
  // Every client comes through a trusted proxy, so its connections are not one client's.
  limits.uncapped_peers = values.trustedProxies.value;
  // Descriptors for the database pool besides files, mail and the log.
  if (values.dbMaxOpenConns.value > 0) {
    limits.reserved_descriptors += static_cast<std::size_t>(values.dbMaxOpenConns.value);
  }
  return settings;
}

}  // namespace config
