/*
 * Turns stored articles into an Atom document. EntryFromArticle or EntryFromPreview makes the
 * entries, SiteFeed or TagFeed describes the feed, and BuildAtom joins them in a pugixml tree that
 * it serializes. The converters leave Tags empty, so a caller that wants categories fills them in
 * before BuildAtom. Feed and entry ids share one prefix; changing it would make known articles
 * look new to feed readers.
 */
#include "internal/services/feed/atom.h"

#include <algorithm>
#include <optional>
#include <pugixml.hpp>

#include "internal/services/feed/xml_document.h"
#include "internal/services/feed/xml_text.h"
#include "internal/services/site/site.h"
#include "lib/text/percent.h"

namespace feed {
namespace {

// tag: URIs (RFC 4151) under the site's domain, minted in the blog's first year.
const std::string kTagPrefix = "tag:" + std::string(site::DomainName) + ",2024:";
constexpr std::string_view kEpoch = "1970-01-01T00:00:00Z";
constexpr std::string_view kAuthor = "Vellumwick";

// NULL becomes an absent value, but an empty text stays present, so BuildAtom then writes a
// summary element with nothing in it.
std::optional<std::string> NullableText(const mysql::NullString& text) {
  if (!text.Valid) return std::nullopt;
  return text.String;
}

// The views are copied into strings because set_value needs a terminating zero, which a
// string_view does not promise.
void AddLink(pugi::xml_node parent, std::string_view rel, std::string_view type, const std::string& href) {
  auto link = parent.append_child("link");
  link.append_attribute("rel").set_value(std::string(rel).c_str());
  link.append_attribute("type").set_value(std::string(type).c_str());
  SetAttribute(link, "href", href);
}

}  // namespace

Entry EntryFromArticle(const models::Article& article) {
  return Entry{
      article.ID,  article.URL, article.Title, article.PublishTime, NullableText(article.PreviewText),
      article.Text};
}

Entry EntryFromPreview(const models::ArticlePreview& preview) {
  return Entry{
      preview.ID,  preview.URL, preview.Title, preview.PublishTime, NullableText(preview.PreviewText),
      std::nullopt};
}

Feed SiteFeed() {
  return Feed{kTagPrefix + "feed", std::string(site::SiteTitle), "", "/feed.atom", "/", std::string(kAuthor)};
}

// The id is built from the tag's number and the paths from its slug, so a new slug moves the links
// but keeps the feed's identity.
Feed TagFeed(const models::Tag& tag) {
  const std::string path = "/tag/" + text::EscapePathSegment(tag.URL);
  return Feed{kTagPrefix + "tag/" + std::to_string(tag.ID),
              tag.Tag,
              "",
              path + "/feed.atom",
              path,
              std::string(kAuthor)};
}

error::Expected<std::string> BuildAtom(std::string_view siteAddress, const Feed& feed,
                                       std::span<const Entry> newestFirst) {
  const std::string site(siteAddress);
  // Given 35 entries this keeps the first 20, given 3 it keeps all 3; without the minimum, first()
  // would reach past the end of a short span.
  const auto entries = newestFirst.first(std::min(newestFirst.size(), kMaxEntries));

  pugi::xml_document doc;
  AddDeclaration(doc);
  auto root = doc.append_child("feed");
  root.append_attribute("xmlns").set_value("http://www.w3.org/2005/Atom");
  SetText(root.append_child("id"), feed.ID);
  SetText(root.append_child("title"), feed.Title);
  if (!feed.Subtitle.empty()) SetText(root.append_child("subtitle"), feed.Subtitle);
  // Placed here to hold its position before the links, but filled only after the loop, when the
  // newest time is known.
  auto updated = root.append_child("updated");
  AddLink(root, "self", "application/atom+xml", site + feed.SelfPath);
  AddLink(root, "alternate", "text/html", site + feed.AlternatePath);
  SetText(root.append_child("author").append_child("name"), feed.Author);

  // The newest time, not the first entry's: the caller's order is shown as given.
  std::optional<helpers::Time> newest;
  for (const auto& entry : entries) {
    ERROR_TRY_ASSIGN(const helpers::Time published, helpers::ParseDateTime(entry.PublishTime));
    // The empty test comes first so that *newest is never read unset. Entries of 1, 3 and 2 May
    // leave 3 May here.
    if (!newest || IsLater(published, *newest)) newest = published;
    const std::string time = FormatRFC3339(published);
    auto node = root.append_child("entry");
    SetText(node.append_child("id"), kTagPrefix + "article/" + std::to_string(entry.ID));
    SetText(node.append_child("title"), entry.Title);
    AddLink(node, "alternate", "text/html", site + "/article/" + text::EscapePathSegment(entry.URL));
    SetText(node.append_child("published"), time);
    // An entry carries no time but its publish time, so a later edit of the article does not show
    // as an update.
    SetText(node.append_child("updated"), time);
    if (entry.Summary) {
      auto summary = node.append_child("summary");
      summary.append_attribute("type").set_value("text");
      SetText(summary, *entry.Summary);
    }
    if (entry.Content) {
      auto content = node.append_child("content");
      // Tells readers that the text is markup to render, unlike the summary, which is shown
      // literally.
      content.append_attribute("type").set_value("html");
      SetText(content, *entry.Content);
    }
    for (const models::Tag& tag : entry.Tags) SetAttribute(node.append_child("category"), "term", tag.Tag);
  }
  SetText(updated, newest ? FormatRFC3339(*newest) : std::string(kEpoch));
  return Serialize(doc);
}

}  // namespace feed
