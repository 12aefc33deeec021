#include "internal/services/env/env.h"

#include <charconv>
#include <utility>

#include "lib/flag/flag.h"
#include "lib/lines/line_reader.h"
#include "lib/text/trim.h"

namespace env {

void env::set(std::string_view key, std::string_view value) {
  static const std::pair<std::string_view, std::string env::*> kTexts[] = {
      {"APP_PORT", &env::appPort},
      {"DB_HOST", &env::dbHost},
      {"DB_PORT", &env::dbPort},
      {"DB_NAME", &env::dbName},
      {"DB_USER", &env::dbUser},
      {"DB_PASSWORD", &env::dbPassword},
      {"SMTP_HOST", &env::smtpHost},
      {"SMTP_PORT", &env::smtpPort},
      {"SMTP_USER", &env::smtpUser},
      {"SMTP_PASSWORD", &env::smtpPassword},
      {"STATIC_VERSION", &env::staticVersion},
      {"ADMIN_EMAIL", &env::adminEmail},
      {"ADMIN_USER", &env::adminUser},
      {"ADMIN_PASSWORD", &env::adminPassword},
      {"MAIL_RATE_PER_MINUTE", &env::mailRatePerMinute},
      {"CACHE_MAX_MB", &env::cacheMaxMB},
      {"CACHE_CHECK_SECONDS", &env::cacheCheckSeconds},
      {"DB_MAX_OPEN_CONNS", &env::dbMaxOpenConns},
      {"ADMIN_MAX_FAILURES", &env::adminMaxFailures},
      {"ADMIN_LOCK_MINUTES", &env::adminLockMinutes},
      {"TRUSTED_PROXIES", &env::trustedProxies},
      {"SITE_URL", &env::siteURL},
  };
  if (key == "GA_ENABLED") {
    gaEnabled = value == "true";
    return;
  }
  for (const auto& [name, field] : kTexts) {
    if (key == name) {
      this->*field = std::string(value);
      return;
    }
  }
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
    if (first == std::string_view::npos) continue;
    record->set(trimmed.substr(0, first), trimmed.substr(first + 1));
  }
  return record;
}

error::Expected<std::int64_t> Count(std::string_view key, std::string_view text, std::int64_t fallback) {
  std::string_view digits = text::TrimSpace(text);
  if (digits.empty()) return fallback;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) {
    return error::Fail(std::string(key) + ": not a whole number of zero or more: \"" + std::string(text) +
                       "\"");
  }
  return value;
}

error::Expected<std::shared_ptr<const interfaces::IEnv>> Init() {
  flag::FlagSet& flags = flag::CommandLine();
  const std::string* config = flags.String("config", "../../config/.env", "path to .env config");
  flag::ParseProcessArgs();
  return ReadFile(*config);
}

}  // namespace env
