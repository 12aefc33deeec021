/*
 * Compiles route patterns when they are registered and matches request paths against them.
 * RouteTable::Add stores each registration once and lists it under every method it serves;
 * Pattern::Match then tests one path at a time. When no registration answers, RoutingError tries
 * the path against the other methods to choose between 405 and 404.
 */
#include "lib/http/detail/router.h"

#include <cstdio>
#include <cstdlib>

#include "lib/http/detail/field_text.h"
#include "lib/http/status.h"
#include "lib/text/ascii.h"

namespace http::detail {

std::string MatchingPath(std::string_view path) {
  std::string out = text::AsciiLower(path);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // Only an empty input gets here empty, since the loop above stops at one character: "//" is
  // already "/".
  if (out.empty()) out = "/";
  return out;
}

// "Users/:Id<int>/" gets a leading slash and yields two segments: the literal "users" and the
// integer parameter "Id".
Pattern::Pattern(std::string_view raw, bool prefix) : prefix_(prefix) {
  std::string trimmed = raw.starts_with('/') ? std::string(raw) : "/" + std::string(raw);
  path_ = MatchingPath(trimmed);
  if (prefix_) return;

  // Literal segments are lowered; parameter names keep their case.
  std::string_view rest(trimmed);
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  // For "/" this leaves an empty rest, which the loop stores as one empty literal segment.
  rest.remove_prefix(1);
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    Segment s;
    // A lone ":" has no name and stays a literal.
    if (seg.size() > 1 && seg.front() == ':') {
      s.param = true;
      has_params_ = true;
      std::string_view name = seg.substr(1);
      if (std::size_t open = name.find('<'); open != std::string_view::npos) {
        std::string_view constraint = name.substr(open);
        name = name.substr(0, open);
        if (constraint != "<int>") {
          std::fprintf(stderr, "http: unsupported route constraint %.*s in %.*s\n",
                       static_cast<int>(constraint.size()), constraint.data(), static_cast<int>(raw.size()),
                       raw.data());
          // A bad constraint ends the process at registration, before the route can match
          // anything.
          std::abort();
        }
        s.integer = true;
      }
      s.text = std::string(name);
    } else {
      s.text = text::AsciiLower(seg);
    }
    segments_.push_back(std::move(s));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

// `params` is filled only by patterns with parameters, and may hold some values after a failed
// match. Its names are views into this pattern, so the pattern must outlive them.
bool Pattern::Match(std::string_view matching, std::string_view original, Params& params) const {
  if (prefix_) return path_ == "/" || matching.starts_with(path_);
  if (!has_params_) return matching == path_;

  params.clear();
  std::size_t pos = 1;  // both paths start with "/"
  // Lowering keeps the length and only trailing slashes are cut, so an offset in `matching` is the
  // same in `original`, which may be longer.
  if (matching.empty() || matching.front() != '/' || original.size() < matching.size()) return false;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (pos > matching.size()) return false;
    std::size_t end = matching.find('/', pos);
    if (end == std::string_view::npos) end = matching.size();
    std::string_view seg = matching.substr(pos, end - pos);
    const Segment& s = segments_[i];
    if (s.param) {
      std::string_view value = original.substr(pos, end - pos);
      // An integer parameter must also fit what ParseInt64 accepts; otherwise later registrations
      // get their chance.
      if (value.empty() || (s.integer && !ParseInt64(value))) return false;
      params.emplace_back(s.text, value);
    } else if (seg != s.text) {
      return false;
    }
    bool last = i + 1 == segments_.size();
    // The last segment must use up the path: "/users/:id" refuses "/users/7/x", where `end` is 8
    // and the size 10.
    if (last) return end == matching.size();
    if (end == matching.size()) return false;
    pos = end + 1;
  }
  return false;
}

void RouteTable::Add(MethodSet methods, std::string_view path, bool prefix, Route route) {
  has_kept_ = has_kept_ || route.kept;
  registrations_.push_back(Registration{Pattern(path, prefix), prefix, std::move(route)});
  // The pointer stays good because adding at the end of a deque does not move its elements.
  const Registration* r = &registrations_.back();
  for (Method m : kMethods) {
    if (methods.Contains(m)) by_method_[static_cast<std::size_t>(m)].push_back(r);
  }
}

error::Error RoutingError(const RouteTable& routes, const Request& request, bool matched_route,
                          Response& response) {
  if (!matched_route && request.method) {
    bool allowed_elsewhere = false;
    for (Method m : kMethods) {
      if (m == *request.method) continue;
      for (const Registration* r : routes.For(m)) {
        Params ignored;
        // Prefix registrations don't count, as they match paths that have no route of their own.
        if (!r->prefix && r->pattern.Match(request.matching_path, request.path, ignored)) {
          AppendHeader(response.headers, "Allow", MethodName(m));
          allowed_elsewhere = true;
          // One matching route is enough, so each method is added at most once.
          break;
        }
      }
    }
    if (allowed_elsewhere) return NewError(status::kMethodNotAllowed);
  }
  const std::string_view method = request.method ? MethodName(*request.method) : "";
  return NewError(status::kNotFound, "Cannot " + std::string(method) + " " + request.path);
}

}  // namespace http::detail
