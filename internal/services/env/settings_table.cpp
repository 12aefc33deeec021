/*
 * Renders the settings table from a default Settings value and splices it between two marker
 * lines, which stay in place.
 */
#include "internal/services/env/settings_table.h"

#include "internal/services/env/settings.h"
#include "lib/settings/record.h"

namespace env {

std::string SettingsTable() { return settings::MarkdownTable(settings::Rows(Settings{})); }

error::Expected<std::string> WithSettingsTable(std::string_view readme) {
  const std::size_t start = readme.find(kTableStart);
  // The end marker counts only after the start marker; a missing start passes npos on to the check
  // below.
  const std::size_t end = start == std::string_view::npos ? start : readme.find(kTableEnd, start);
  if (end == std::string_view::npos) {
    return error::Fail("the lines that mark the settings table are missing");
  }
  const std::size_t body = start + kTableStart.size();
  return std::string(readme.substr(0, body)) + SettingsTable() + std::string(readme.substr(end));
}

}  // namespace env
