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

}  // namespace site
