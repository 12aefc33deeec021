#include "internal/services/config/config.h"

#include <string>

#include "internal/services/config/site.h"
#include "lib/tmpl/engine.h"

namespace config {
namespace {

constexpr std::string_view kTemplateDir = "./../../internal/templates";
constexpr std::string_view kTemplateEnding = ".html";

// The template engine as the HTTP framework's view engine: the one place
// where the framework's type-erased render data turns back into template
// values. Data of any other type is a programming error, reported as a
// failed render rather than shown as an empty page.
class TemplateViews final : public http::ViewEngine {
 public:
  explicit TemplateViews(std::shared_ptr<tmpl::Engine> engine) : engine_(std::move(engine)) {}

  error::Expected<void> Load() override { return engine_->Load(); }

  error::Expected<void> Render(std::string& out, std::string_view name, const http::ViewData& data,
                               std::string_view layout) override {
    http::RenderInfo unused;
    return RenderWithInfo(out, name, data, layout, unused);
  }

  error::Expected<void> RenderWithInfo(std::string& out, std::string_view name, const http::ViewData& data,
                                       std::string_view layout, http::RenderInfo& info) override {
    const tmpl::Value* value = data.Get<tmpl::Value>();
    if (!value)
      return error::Fail("render: data for template " + std::string(name) + " is not a tmpl::Value");
    tmpl::RenderInfo rendered;
    auto result = engine_->Render(out, name, *value, layout, rendered);
    info.time_dependent = rendered.time_dependent;
    return result;
  }

 private:
  std::shared_ptr<tmpl::Engine> engine_;
};

}  // namespace

bool gridsep(std::int64_t i, std::int64_t l) { return (i + 1) % 3 == 0 && i + 1 != l; }

std::shared_ptr<http::ViewEngine> initEngine(const interfaces::IEnv& env) {
  auto engine = std::make_shared<tmpl::Engine>(std::string(kTemplateDir), std::string(kTemplateEnding));
  // Registration fails only for the name "embed" or after loading; neither
  // can happen to these fixed names on a new engine.
  // A page that shows the time is kept only briefly (see tmpl::RenderInfo).
  (void)engine->AddFunc("now", [] { return tmpl::Time::Now(); }, {.time_dependent = true});
  (void)engine->AddFunc("noescape", [](std::string str) { return tmpl::Html{std::move(str)}; });
  (void)engine->AddFunc("gridsep", gridsep);
  (void)engine->AddFunc("version", [&env] { return env.GetStaticVersion(); });
  (void)engine->AddFunc("ga", [&env] { return env.IsGAEnabled(); });
  return std::make_shared<TemplateViews>(std::move(engine));
}

http::Settings Init(const interfaces::IApp& app) {
  http::Settings settings;
  settings.views = initEngine(app.GetEnvService());
  settings.error_handler = initErrorHandler(app);
  // The kept not-found page answers inline; everything else defers.
  settings.error_handler_inline_first = true;
  settings.app_name = std::string(AppName);
  settings.disable_startup_message = true;
  return settings;
}

}  // namespace config
