#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/article.h"
#include "internal/models/tag.h"
#include "lib/error/error.h"

namespace feed {

// A feed carries at most this many of the newest articles.
inline constexpr std::size_t kMaxEntries = 20;

// One article as a feed shows it. PublishTime is the stored date-time text
// (UTC); Summary and Content are left out of the entry when absent; each of
// Tags is a <category> whose term is the tag's name.
struct Entry {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::optional<std::string> Summary;
  std::optional<std::string> Content;
  std::vector<models::Tag> Tags = {};
};

// Summary from the preview text (absent when NULL), Content from the body.
Entry EntryFromArticle(const models::Article& article);
// Summary from the preview text (absent when NULL); a preview has no body.
Entry EntryFromPreview(const models::ArticlePreview& preview);

// What a feed says about itself. SelfPath and AlternatePath are site paths
// ("/feed.atom", "/"); the builder puts the site address before them.
struct Feed {
  std::string ID;
  std::string Title;
  std::string Subtitle;  // left out when empty
  std::string SelfPath;
  std::string AlternatePath;
  std::string Author;
};

// The whole site's feed: "/feed.atom", next to the main page.
Feed SiteFeed();
// One tag's feed: "/tag/<slug>/feed.atom", next to the tag's page.
Feed TagFeed(const models::Tag& tag);

// The Atom 1.0 document (RFC 4287) of the feed with the first kMaxEntries
// entries in the order given (newest first, as the stores list them). Entry
// links are siteAddress + "/article/" + the escaped slug; entry ids are tag:
// URIs by article id, so they survive a change of slug or address. The
// feed's updated time is its newest entry's, or 1970-01-01T00:00:00Z when it
// has none. Every text is made XML-safe first, so any title gives
// well-formed XML. A publish time that cannot be parsed fails the whole feed.
error::Expected<std::string> BuildAtom(std::string_view siteAddress, const Feed& feed,
                                       std::span<const Entry> newestFirst);

}  // namespace feed
