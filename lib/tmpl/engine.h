#pragma once

// The view engine: every file under a directory whose name ends with the
// given ending is a template, named by its path relative to the directory
// with "/" between levels and the ending removed ("admin/tag.html" is
// "admin/tag"); all share one namespace. Functions are added before Load;
// Load runs once; Render may then run on any number of threads at once.
//
//   tmpl::Engine views("templates", ".html");
//   views.AddFunc("noescape", [](std::string s) { return tmpl::Html{std::move(s)}; });
//   views.Load();
//   auto data = std::make_shared<const tmpl::Value>(tmpl::Map{
//       {"headTitle", "Blog"}, {"page", 2}, {"articles", std::move(previews)}});
//   std::string body;
//   auto ok = views.Render(body, "index", *data, "_layout");
//
// A function whose result changes with time is registered as such, and a
// render says whether it called one:
//   views.AddFunc("now", [] { return tmpl::Time::Now(); }, {.time_dependent = true});
//   tmpl::RenderInfo info;
//   auto ok = views.Render(body, "index", *data, "_layout", info);  // info.time_dependent

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/error/error.h"
#include "lib/tmpl/function.h"
#include "lib/tmpl/templates.h"
#include "lib/tmpl/value.h"

namespace tmpl {

// How a function behaves, beyond its signature.
struct FuncOptions {
  // Its result changes with time (the current date, say): renders that call
  // it say so in RenderInfo, so that their pages are kept only briefly.
  bool time_dependent = false;
};

class Engine {
 public:
  // The name of the layout function: inside a layout it writes the page.
  static constexpr std::string_view kLayoutFunction = "embed";

  Engine(std::filesystem::path directory, std::string ending, Delims delims = {});
  ~Engine();

  // Registers a function for templates to call (see MakeFunction for the
  // callables accepted). Fails after Load, and for the name "embed".
  template <class F>
  error::Expected<void> AddFunc(std::string name, F&& f, FuncOptions options = {}) {
    Function fn = MakeFunction(std::move(name), std::forward<F>(f));
    fn.SetTimeDependent(options.time_dependent);
    return AddFunction(std::move(fn));
  }
  error::Expected<void> AddFunction(Function f);

  // Parses every template file, once: a second call does nothing. Walks the
  // directory in byte order of names (a subdirectory's files right after
  // its name), not following symbolic links to directories. The first
  // error stops the walk and is returned; what was parsed before it stays.
  error::Expected<void> Load();

  // Renders template `name` into `out`, inside `layout` unless that is
  // empty, within the default ExecLimits (no step limit, 64 MiB of text).
  // On failure nothing is appended.
  error::Expected<void> Render(std::string& out, std::string_view name, const Value& data,
                               std::string_view layout = {}) const;
  // The same, and fills in `info` (set afresh for this render): whether a
  // time-dependent function was called, among others.
  error::Expected<void> Render(std::string& out, std::string_view name, const Value& data,
                               std::string_view layout, RenderInfo& info) const;

 private:
  error::Expected<void> Walk(Templates& set, const std::filesystem::path& dir, const std::string& prefix);

  std::filesystem::path directory_;
  std::string ending_;
  Delims delims_;
  FuncTable funcs_;
  std::mutex mutex_;  // guards funcs_ and loaded_ until the templates are published
  bool loaded_ = false;
  std::unique_ptr<Templates> templates_;
  std::atomic<const Templates*> published_{nullptr};
};

}  // namespace tmpl
