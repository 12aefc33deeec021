/*
 * Turns what a search result shows into one byte string and back. PackHit appends each piece as
 * its decimal length, a colon and the raw bytes, and UnpackHit takes the pieces off in the same
 * order, so the two must change together. The tag count travels as a piece of its own, ahead of
 * the tag pairs.
 */
#include "internal/services/sitesearch/stored_hit.h"

#include <charconv>

namespace sitesearch {
namespace {

void Put(std::string& out, std::string_view piece) {
  // The length comes first so that a piece may hold colons or digits itself: "a:b" becomes
  // "3:a:b", and an empty piece "0:".
  out += std::to_string(piece.size());
  out += ':';
  out += piece;
}

// Takes the next piece off the front of `in`.
std::optional<std::string_view> Take(std::string_view& in) {
  const std::size_t colon = in.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t size = 0;
  auto [end, failed] = std::from_chars(in.data(), in.data() + colon, size);
  // The digits must reach right up to the colon, so "12x:" is refused. Subtracting from the
  // remaining size, rather than adding to `size`, keeps a huge length from wrapping round.
  if (failed != std::errc() || end != in.data() + colon || size > in.size() - colon - 1) return std::nullopt;
  const std::string_view piece = in.substr(colon + 1, size);
  in.remove_prefix(colon + 1 + size);
  return piece;
}

}  // namespace

std::string PackHit(const models::Article& article, const std::vector<models::Tag>& tags,
                    std::string_view text) {
  std::string out;
  out.reserve(article.URL.size() + article.Title.size() + text.size() + 64);
  Put(out, article.URL);
  Put(out, article.Title);
  Put(out, article.PublishTime);
  Put(out, std::to_string(tags.size()));
  for (const models::Tag& tag : tags) {
    Put(out, tag.URL);
    Put(out, tag.Tag);
  }
  Put(out, text);
  return out;
}

std::optional<interfaces::SearchHit> UnpackHit(std::string_view packed, std::string& text) {
  interfaces::SearchHit hit;
  // Declarators run left to right, each Take advancing `packed`. A failed Take leaves it unmoved,
  // so one check after all four is enough.
  auto url = Take(packed), title = Take(packed), time = Take(packed), count = Take(packed);
  if (!url || !title || !time || !count) return std::nullopt;
  hit.URL = *url;
  hit.Title = *title;
  hit.PublishTime = *time;
  std::size_t tags = 0;
  if (std::from_chars(count->data(), count->data() + count->size(), tags).ec != std::errc())
    return std::nullopt;
  for (std::size_t i = 0; i < tags; ++i) {
    auto tagURL = Take(packed), name = Take(packed);
    if (!tagURL || !name) return std::nullopt;
    hit.Tags.push_back(models::Tag{.ID = 0, .Tag = std::string(*name), .URL = std::string(*tagURL)});
  }
  auto body = Take(packed);
  if (!body) return std::nullopt;
  // Written only once every piece has parsed, so a failure leaves the caller's string as it was.
  text = *body;
  return hit;
}

}  // namespace sitesearch
