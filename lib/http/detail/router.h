#pragma once

// The registration table and its matching rules: registrations are tried in
// the order they were made; paths are compared in lower case with trailing
// slashes removed; route parameters are cut from the path as sent.

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error/error.h"
#include "lib/http/detail/exchange.h"
#include "lib/http/kept.h"
#include "lib/http/method.h"

namespace http::detail {

// The path as the router compares it: ASCII lower case, trailing slashes
// removed unless the path is "/" alone.
std::string MatchingPath(std::string_view path);

// Route parameters: (name, value); values are views into the path as sent.
using Params = std::vector<std::pair<std::string_view, std::string_view>>;

class Pattern {
 public:
  // `prefix`: matches every path that starts with the pattern as text.
  Pattern(std::string_view raw, bool prefix);

  // `matching` is MatchingPath(original); parameter values are cut from
  // `original` at the same offsets.
  bool Match(std::string_view matching, std::string_view original, Params& params) const;

 private:
  struct Segment {
    std::string text;  // literal text, or the parameter's name
    bool param = false;
    bool integer = false;
  };
  std::string path_;  // lowered and trimmed
  bool prefix_;
  bool has_params_ = false;
  std::vector<Segment> segments_;
};

struct Registration {
  Pattern pattern;
  bool prefix;  // middleware, group or static files
  Route route;  // route.build is always set
};

class RouteTable {
 public:
  void Add(MethodSet methods, std::string_view path, bool prefix, Route route);
  // The registrations for `method`, in the order they were made.
  const std::vector<const Registration*>& For(Method method) const {
    return by_method_[static_cast<std::size_t>(method)];
  }
  // Whether any registration has a kept part.
  bool HasKept() const { return has_kept_; }

 private:
  std::deque<Registration> registrations_;  // stable addresses
  std::array<std::vector<const Registration*>, kMethods.size()> by_method_;
  bool has_kept_ = false;
};

// The routing's own error once the registrations for `request` ran out: the
// not-found error, or, when no route but only prefix registrations matched
// (`matched_route` false) and the path has a route under another method,
// the method-not-allowed error with those methods added to `response`'s
// "Allow" header.
error::Error RoutingError(const RouteTable& routes, const Request& request, bool matched_route,
                          Response& response);

}  // namespace http::detail
