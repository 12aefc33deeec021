/*
 * Loads a directory tree of template files once and then renders from the finished set without
 * locking. AddFunction fills the function table, Load builds the set by way of Walk, compiles it
 * and publishes it through an atomic pointer, and Render reads only that pointer. The mutex orders
 * registration and loading among themselves, and the loaded flag closes registration for good once
 * Load has begun.
 */
#include "lib/tmpl/engine.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace tmpl {
namespace fs = std::filesystem;

Engine::Engine(fs::path directory, std::string ending, Delims delims)
    : directory_(std::move(directory)), ending_(std::move(ending)), delims_(std::move(delims)) {}

Engine::~Engine() = default;

error::Expected<void> Engine::AddFunction(Function f) {
  std::lock_guard lock(mutex_);
  if (loaded_) return error::Fail("tmpl: function " + f.name() + " added after the templates were loaded");
  if (f.name() == kLayoutFunction) return error::Fail("tmpl: embed is the layout function");
  // The key is copied out first because f itself is moved into the table. Adding a name again
  // replaces the earlier function.
  std::string name = f.name();
  funcs_.insert_or_assign(std::move(name), std::move(f));
  return {};
}

error::Expected<void> Engine::Load() {
  std::lock_guard lock(mutex_);
  if (loaded_) return {};
  loaded_ = true;  // before any file is read: a failed load is not repeated
  templates_ = std::make_unique<Templates>(funcs_, delims_);
  auto walked = Walk(*templates_, directory_, "");
  // Compiles and publishes even when Walk failed, so the templates parsed before the error can
  // still be rendered. The caller learns of the failure only from this call, since later ones
  // return success.
  templates_->Compile();
  // The release store pairs with the acquire load in Render: a thread that sees the pointer also
  // sees the compiled set behind it.
  published_.store(templates_.get(), std::memory_order_release);
  return walked;
}

error::Expected<void> Engine::Walk(Templates& set, const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return error::Fail("open " + dir.string() + ": " + ec.message());
  std::vector<fs::directory_entry> entries;
  // A failing increment sets ec and turns the iterator into the end one, so the error has to be
  // checked again after the loop.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  if (ec) return error::Fail("readdir " + dir.string() + ": " + ec.message());
  // Directory iteration has no defined order; sorting makes the parse order, and so which error
  // comes first, repeatable.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    std::string relative = prefix + name;
    // A link to a directory is not descended into but falls through to the file checks, where a
    // matching ending makes it a read error.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      ERROR_TRY(Walk(set, entry.path(), relative + "/"));
      continue;
    }
    if (name.size() < ending_.size() || !name.ends_with(ending_)) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // An empty file is accepted: copying nothing sets the fail bit on `text`, not on `file`.
    // Directories are tested for separately because opening one as a stream can succeed on some
    // platforms.
    if (!file || fs::is_directory(entry.path(), ec)) {
      return error::Fail("read " + entry.path().string() + ": " +
                         (fs::is_directory(entry.path(), ec) ? "is a directory" : "cannot read file"));
    }
    std::string template_name = relative.substr(0, relative.size() - ending_.size());
    ERROR_TRY(set.Parse(template_name, text.str(), relative));
  }
  return {};
}

error::Expected<void> Engine::Render(std::string& out, std::string_view name, const Value& data,
                                     std::string_view layout) const {
  RenderInfo info;
  return Render(out, name, data, layout, info);
}

error::Expected<void> Engine::Render(std::string& out, std::string_view name, const Value& data,
                                     std::string_view layout, RenderInfo& info) const {
  info = RenderInfo{};
  const Templates* set = published_.load(std::memory_order_acquire);
  // The pointer is null until Load publishes, so an early render fails like one for an unknown
  // name.
  if (set == nullptr || !set->Has(name)) {
    return error::Fail("render: template " + std::string(name) + " does not exist");
  }
  if (layout.empty()) return set->Execute(out, name, data, {}, {}, &info);
  if (!set->Has(layout)) return error::Fail("render: layout " + std::string(layout) + " does not exist");
  // The layout is what gets executed; the page's name goes along as the template to embed.
  return set->Execute(out, layout, data, name, {}, &info);
}

}  // namespace tmpl
