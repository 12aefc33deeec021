/*
 * Turns the settings file into one env record: Init gets the path from the command line, ReadFile
 * cuts each line into key and value, and env::set stores the pair. The first refused value ends
 * the reading, so a caller gets a complete record or an error.
 */
#include "internal/services/env/env.h"

#include "lib/flag/flag.h"
#include "lib/lines/line_reader.h"
#include "lib/settings/record.h"
#include "lib/text/trim.h"

namespace env {

error::Expected<http::ContentPolicy> ParseCspExtra(std::string_view text) {
  auto policy = http::ContentPolicy::Parse(text);
  if (!policy) return error::Fail("CSP_EXTRA: " + policy.error().Text());
  return policy;
}

error::Expected<void> env::set(std::string_view key, std::string_view value) {
  ERROR_TRY(settings::Assign(values, key, value));
  return {};
}

error::Expected<std::shared_ptr<const interfaces::IEnv>> ReadFile(const std::string& path) {
  ERROR_TRY_ASSIGN(auto reader, lines::LineReader::Open(path));

  auto record = std::make_shared<env>();
  std::string line;
  while (true) {
    ERROR_TRY_ASSIGN(const bool more, reader.Next(line));
    if (!more) break;

    std::string_view trimmed = text::TrimSpace(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // The key ends at the first "="; the value is the rest of the line, so
    // passwords and Base64 texts keep their own "=" signs.
    std::size_t first = trimmed.find('=');
    // A line without "=" is skipped, not reported.
    if (first == std::string_view::npos) continue;
    // Only the ends of the line were trimmed: "KEY = a=b" gives the key "KEY " and the value "
    // a=b".
    ERROR_TRY(record->set(trimmed.substr(0, first), trimmed.substr(first + 1)));
  }
  return record;
}

error::Expected<std::shared_ptr<const interfaces::IEnv>> Init() {
  flag::FlagSet& flags = flag::CommandLine();
  const std::string* config = flags.String("config", "../../config/.env", "path to .env config");
  // Must follow the declaration of the option and precede the reading of *config.
  flag::ParseProcessArgs();
  return ReadFile(*config);
}

}  // namespace env
