#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/monitor/sample.h"

// Process and host metrics sampled from /proc, served as a JSON object or as
// an HTML page that polls that object, whole or in parts for a site's own
// page. Knows nothing of any HTTP framework: a route picks the answer with
// WantsJson and sends Json() or the page with the matching content type.
namespace monitor {

inline constexpr std::chrono::milliseconds kDefaultInterval{3000};
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kHtmlContentType = "text/html; charset=utf-8";

// Monitor takes a Sample while it is constructed and then one every
// `interval` (non-positive means the default) on its own thread, until it is
// destroyed; destruction wakes the thread at once and joins it. Any number of
// threads may read it concurrently; readers never wait for a sample to finish.
class Monitor {
 public:
  explicit Monitor(std::chrono::milliseconds interval = kDefaultInterval);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // The published figures, read without a lock: each figure is whole, but
  // two figures may come from consecutive samples.
  Sample Latest() const;
  // The most recent sample, all figures from the same pass.
  Sample Snapshot() const;
  // Snapshot() as the JSON object Json(const Sample&) describes.
  std::string Json() const;
  // How many samples have been published (1 right after construction).
  std::uint64_t SampleCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The JSON object {"pid":{"cpu","ram","conns"},"os":{"cpu","ram","total_ram",
// "load_avg","conns"}} of a sample; percentages and the load average are
// rounded to two decimals, byte and connection counts are integers.
std::string Json(const Sample& sample);

// The metrics page in parts, for a site that shows it inside a page of its
// own: `content` is the markup (one element of class "monitor", without a
// heading), `style` the CSS that styles it and nothing outside it, `script`
// the JavaScript that runs it, which fetches the page's own address with
// "Accept: application/json" and the browser's credentials every 2.8 s and
// charts the figures and each fetch's response time. The style and the
// script come without their <style> and <script> tags, exactly the bytes
// between them, so that a Content-Security-Policy can allow them by hash.
struct PageParts {
  std::string_view content;
  std::string_view style;
  std::string_view script;
};
PageParts Parts();

// The metrics page on its own: the parts in a fixed HTML document titled
// "Метрики", the style and the script inline.
std::string_view Html();

// True exactly when an "Accept" header asks for Json(): its value is
// "application/json" and nothing else.
bool WantsJson(std::string_view accept);

}  // namespace monitor
