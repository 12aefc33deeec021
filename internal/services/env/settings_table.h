#pragma once

#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace env {

// The lines around the README's settings table.
inline constexpr std::string_view kTableStart =
    "<!-- The settings table is made from internal/services/env/settings.h by "
    "`build/settings_table --write README.md`; test_env fails when it differs. -->\n";
inline constexpr std::string_view kTableEnd = "<!-- end of the settings table -->\n";

// Every setting of Settings as a Markdown table, in declaration order.
std::string SettingsTable();

// `readme` with the text between kTableStart and kTableEnd replaced by
// SettingsTable(); an error when either line is missing.
error::Expected<std::string> WithSettingsTable(std::string_view readme);

}  // namespace env
