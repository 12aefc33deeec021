#pragma once

#include <string>
#include <string_view>

namespace handler {

// The cache key `prefix` + `slug` (as "article" + "first"), built in a
// buffer of the calling thread's that only grows: a kept page is found
// without allocating. The view holds until the thread's next call, so a
// request uses one such key at a time; a deferred request runs again on
// another thread and builds its key there.
inline std::string_view SlugKey(std::string_view prefix, std::string_view slug) {
  thread_local std::string key;
  key.assign(prefix);
  key.append(slug);
  return key;
}

}  // namespace handler
