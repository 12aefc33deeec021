#pragma once

#include <string_view>

namespace site {

// The site's fixed texts, shown on its pages, in its feeds and in its mails.
inline constexpr std::string_view SiteTitle = "Vellumwick — блог о программировании";
inline constexpr std::string_view SiteKeywords = "программирование, C++, базы данных, веб, алгоритмы, блог";
// The main page's description for search engines and link previews.
inline constexpr std::string_view SiteDescription =
    "Блог о программировании на C++: обработка ошибок, базы данных, веб-серверы, шаблоны и алгоритмы — "
    "разборы, приёмы и типичные ошибки.";
inline constexpr std::string_view DomainName = "vellumwick.ru";

// The Content-Security-Policy that public and admin pages start from: the
// site's own files, and the https: images, media and frames an article body
// may hold; no plugins, no other base address, forms posted to the site only.
inline constexpr std::string_view ContentPolicy =
    "default-src 'self'; img-src 'self' https: data:; media-src 'self' https:; frame-src 'self' https:; "
    "object-src 'none'; base-uri 'self'; form-action 'self'";

}  // namespace site
