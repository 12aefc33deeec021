#pragma once

#include <string_view>

namespace config {

// The site's fixed texts.
inline constexpr std::string_view SiteTitle = "Vellumwick — блог о программировании";
inline constexpr std::string_view SiteKeywords = "программирование, C++, базы данных, веб, алгоритмы, блог";
inline constexpr std::string_view DomainName = "vellumwick.ru";

// The application name, shown only by the framework's start-up banner, which is off.
inline constexpr std::string_view AppName = "vellumwick";

}  // namespace config
