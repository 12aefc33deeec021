/*
 * Builds the sitemap and robots.txt as strings in memory. BuildSitemap grows one pugixml tree, and
 * each address passes through a single lambda that also spends the shared budget of
 * kMaxSitemapURLs, so articles use it up before tags get a turn.
 */
#include "internal/services/feed/sitemap.h"

#include <optional>

#include "internal/services/feed/xml_document.h"
#include "lib/text/percent.h"

namespace feed {

error::Expected<std::string> BuildSitemap(std::string_view siteAddress,
                                          std::span<const models::ArticlePreview> published,
                                          std::span<const models::Tag> usedTags) {
  const std::string site(siteAddress);
  pugi::xml_document doc;
  AddDeclaration(doc);
  auto root = doc.append_child("urlset");
  root.append_attribute("xmlns").set_value("http://www.sitemaps.org/schemas/sitemap/0.9");
  std::size_t left = kMaxSitemapURLs;
  const auto addURL = [&](const std::string& location) {
    // The counter is unsigned and would wrap below zero, so both loops test it before calling; the
    // main page takes the first place, leaving 49999.
    --left;
    auto url = root.append_child("url");
    SetText(url.append_child("loc"), location);
    return url;
  };

  auto mainPage = addURL(site + "/");
  std::optional<helpers::Time> newest;
  for (const auto& article : published) {
    ERROR_TRY_ASSIGN(const helpers::Time time, helpers::ParseDateTime(article.PublishTime));
    if (!newest || IsLater(time, *newest)) newest = time;
    // Goes on instead of stopping: articles past the limit can still hold the newest time.
    if (left == 0) continue;
    auto url = addURL(site + "/article/" + text::EscapePathSegment(article.URL));
    SetText(url.append_child("lastmod"), FormatRFC3339(time));
  }
  if (newest) SetText(mainPage.append_child("lastmod"), FormatRFC3339(*newest));
  for (const auto& tag : usedTags) {
    if (left == 0) break;
    addURL(site + "/tag/" + text::EscapePathSegment(tag.URL));
  }
  return Serialize(doc);
}

std::string BuildRobots(std::string_view siteAddress) {
  return "User-agent: *\nAllow: /\nDisallow: /admin\nSitemap: " + std::string(siteAddress) + "/sitemap.xml\n";
}

}  // namespace feed
