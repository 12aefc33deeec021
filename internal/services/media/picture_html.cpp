/*
 * Finds the uploaded pictures in an article's HTML and writes their markup anew. NextPicture scans
 * from an offset and reports one occurrence as a Found; ReferencedPictures and PictureMarkup both
 * walk the text with it, going on from the end of the last one, so they agree on what counts as a
 * picture. WritePicture begins its output with the opening that NextPicture looks for, which is
 * how a later run finds the block again. The scan works on string views into the given HTML, so
 * that text must outlive each Found.
 */
#include "internal/services/media/picture_html.h"

#include <algorithm>
#include <optional>

#include "internal/services/media/address.h"
#include "lib/text/ascii.h"
#include "lib/tmpl/escape_html.h"

namespace media {
namespace {

// Written by WritePicture and matched byte for byte by NextPicture. If it changed, blocks in
// stored articles would no longer be recognised, and a new <picture> would be put around the <img>
// inside the old one.
constexpr std::string_view kPictureOpen = "<picture data-media=\"";
constexpr std::string_view kPictureClose = "</picture>";

// One tag's attribute value as written (entities left as they are), or
// nothing. Names compare in any case; values may be quoted either way or bare.
std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name) {
  // Starts behind the tag's name; a tag with neither blank nor slash has no attributes, and the
  // loop is not entered.
  std::size_t at = tag.find_first_of(" \t\r\n/");
  while (at != std::string_view::npos && at < tag.size()) {
    at = tag.find_first_not_of(" \t\r\n/", at);
    if (at == std::string_view::npos || tag[at] == '>') return std::nullopt;
    const std::size_t nameEnd = tag.find_first_of(" \t\r\n/=>", at);
    if (nameEnd == std::string_view::npos) return std::nullopt;
    const std::string_view attribute = tag.substr(at, nameEnd - at);
    std::size_t next = tag.find_first_not_of(" \t\r\n", nameEnd);
    std::optional<std::string_view> value;
    if (next != std::string_view::npos && tag[next] == '=') {
      next = tag.find_first_not_of(" \t\r\n", next + 1);
      if (next == std::string_view::npos) return std::nullopt;
      if (tag[next] == '"' || tag[next] == '\'') {
        const std::size_t close = tag.find(tag[next], next + 1);
        if (close == std::string_view::npos) return std::nullopt;
        // The value lies between the quotes, so it may hold blanks, ">" and the other kind of
        // quote; the search goes on after the closing one.
        value = tag.substr(next + 1, close - next - 1);
        next = close + 1;
      } else {
        // A slash does not end a bare value, since src=/media/12-480.webp has to be read whole.
        const std::size_t end = tag.find_first_of(" \t\r\n>", next);
        value = tag.substr(next, end == std::string_view::npos ? std::string_view::npos : end - next);
        next = end;
      }
    } else {
      // An attribute without "=" has an empty value, which differs from nothing, the answer for a
      // missing attribute.
      value = std::string_view();
    }
    // With duplicates the first one wins, as in browsers.
    if (text::EqualsIgnoreCase(attribute, name)) return value;
    at = next;
  }
  return std::nullopt;
}

// The end of the tag that starts at `at` (past its ">"), quotes respected.
std::size_t TagEnd(std::string_view html, std::size_t at) {
  // Holds the quote character that is open, or 0 outside quotes. The ">" in alt="a > b" is passed
  // over; a tag or quote that is never closed gives npos.
  char quote = 0;
  for (std::size_t i = at; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

bool IsImgTag(std::string_view html, std::size_t at) {
  // The length check covers the character after "<img", which must end the name: "<image>" is not
  // an <img>.
  if (html.size() < at + 5 || !text::EqualsIgnoreCase(html.substr(at, 4), "<img")) return false;
  const char c = html[at + 4];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

// A picture occurrence found in the HTML: where it is and its <img> tag.
struct Found {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view img;  // the <img ...> tag
  std::int64_t id = 0;
};

// The next picture occurrence from `from`: a <picture> this code wrote
// (with the <img> in it) or a bare <img> of a picture address.
std::optional<Found> NextPicture(std::string_view html, std::size_t from) {
  std::size_t at = from;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.substr(at).starts_with(kPictureOpen)) {
      const std::size_t close = html.find(kPictureClose, at);
      // Without the closing tag the block's extent is unknown, so the scan ends and the rest of
      // the text stays as it is.
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view inside = html.substr(at, close - at);
      std::size_t img = 0;
      // Starting at img + 1 skips the "<" of the <picture> itself; a <source> before the image is
      // passed over as well.
      while ((img = inside.find('<', img + 1)) != std::string_view::npos && !IsImgTag(inside, img)) {
      }
      if (img != std::string_view::npos) {
        const std::size_t imgEnd = TagEnd(inside, img);
        if (imgEnd != std::string_view::npos) {
          const std::string_view tag = inside.substr(img, imgEnd - img);
          const std::optional<std::string_view> src = Attribute(tag, "src");
          const std::optional<std::int64_t> id = src ? PictureID(*src) : std::nullopt;
          // The id is taken from the image's src, not from data-media. The range reaches past the
          // closing tag, so a rewrite replaces the whole block instead of nesting a new one in it.
          if (id) return Found{at, close + kPictureClose.size(), tag, *id};
        }
      }
      // A block without a readable picture address is stepped over whole, so its inner tags are
      // not looked at again as bare images.
      at = close + kPictureClose.size();
      continue;
    }
    if (IsImgTag(html, at)) {
      const std::size_t end = TagEnd(html, at);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view tag = html.substr(at, end - at);
      const std::optional<std::string_view> src = Attribute(tag, "src");
      if (const std::optional<std::int64_t> id = src ? PictureID(*src) : std::nullopt) {
        return Found{at, end, tag, *id};
      }
      // An image from elsewhere is skipped to its end, so a "<" inside its attributes is not taken
      // for a tag.
      at = end;
      continue;
    }
    ++at;
  }
  return std::nullopt;
}

// Gives entries such as "/media/12-480.webp 480w, /media/12-960.webp 960w", in the order of
// Copies, or an empty string when the format has none. The Open Graph copy is left out even if its
// format matches, as it is not one of the width copies.
std::string SrcSet(const models::Media& picture, std::string_view format) {
  std::string set;
  for (const models::MediaCopy& c : picture.Copies) {
    if (c.Format != format || c.Name == kOpenGraphName) continue;
    if (!set.empty()) set += ", ";
    set += CopyPath(picture.ID, c.Name) + " " + std::to_string(c.Width) + "w";
  }
  return set;
}

void WritePicture(std::string& out, const models::Media& picture, std::string_view img, bool lazy) {
  std::string alt;
  // Escaping this value again would turn "&amp;" into "&amp;amp;" and lengthen it with every run.
  // A missing or empty alt falls through to the picture's own, which is plain text and needs
  // escaping.
  if (std::optional<std::string_view> written = Attribute(img, "alt"); written && !written->empty()) {
    alt = *written;  // already HTML as the author's text was rendered
  } else {
    tmpl::EscapeAttr(picture.Alt, false, alt);
  }
  out += kPictureOpen;
  out += std::to_string(picture.ID) + "\">";
  const std::vector<PlannedCopy> planned = PlannedWidths(picture);
  // The same plan gives the width in the src address, so the size written below belongs to the
  // copy that src names.
  const PlannedCopy largest = planned.empty() ? PlannedCopy{picture.Width, picture.Height} : planned.back();
  const std::string webp = SrcSet(picture, "webp");
  const std::string fallback = SrcSet(picture, picture.CopyFormat);
  // Both sets must have entries, or a srcset would be written empty; until then the block holds
  // just the plain <img>.
  const bool ready = picture.State == models::MediaState::Ready && !webp.empty() && !fallback.empty();
  if (ready) {
    out += "<source type=\"image/webp\" srcset=\"" + webp + "\" sizes=\"" + std::string(kColumnSizes) + "\">";
  }
  // The address is the same before and after the copies are made, and PictureID can read it, so
  // the block is found again on the next run.
  out += "<img src=\"" + InsertedAddress(picture) + "\"";
  if (ready) out += " srcset=\"" + fallback + "\" sizes=\"" + std::string(kColumnSizes) + "\"";
  out += " width=\"" + std::to_string(largest.width) + "\" height=\"" + std::to_string(largest.height) + "\"";
  out += " alt=\"" + alt + "\"";
  if (lazy) out += " loading=\"lazy\"";
  out += " decoding=\"async\"></picture>";
}

}  // namespace

std::vector<std::int64_t> ReferencedPictures(std::string_view html) {
  std::vector<std::int64_t> ids;
  for (std::optional<Found> f = NextPicture(html, 0); f; f = NextPicture(html, f->end)) {
    // The linear search keeps the order of first appearance, which a set would lose.
    if (std::find(ids.begin(), ids.end(), f->id) == ids.end()) ids.push_back(f->id);
  }
  return ids;
}

std::string PictureMarkup(std::string_view html, std::span<const models::Media> pictures) {
  std::string out;
  out.reserve(html.size() + 512);
  // Everything in html before this offset is already in out, either copied or replaced.
  std::size_t copied = 0;
  bool first = true;
  for (std::optional<Found> f = NextPicture(html, 0); f; f = NextPicture(html, f->end)) {
    const auto picture =
        std::find_if(pictures.begin(), pictures.end(), [&](const models::Media& m) { return m.ID == f->id; });
    // Since copied does not move, the unknown picture's text goes out unchanged with the next
    // piece. first stays true as well, so the first picture actually written is the one without
    // lazy loading.
    if (picture == pictures.end()) continue;
    out.append(html.substr(copied, f->begin - copied));
    WritePicture(out, *picture, f->img, !first);
    first = false;
    copied = f->end;
  }
  // With nothing replaced, copied is still 0 and the result equals the input.
  out.append(html.substr(copied));
  return out;
}

}  // namespace media
