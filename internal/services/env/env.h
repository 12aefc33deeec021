#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/interfaces/env.h"
#include "lib/error/error.h"

namespace env {

// env is the settings record read from the .env-style settings file. Every
// text starts empty and the flag false; values are kept exactly as cut from
// their line (no trimming, no unquoting).
class env final : public interfaces::IEnv {
 public:
  const std::string& GetAdminEmail() const override { return adminEmail; }
  const std::string& GetAdminPassword() const override { return adminPassword; }
  const std::string& GetAdminUser() const override { return adminUser; }
  const std::string& GetAppPort() const override { return appPort; }
  const std::string& GetDBHost() const override { return dbHost; }
  const std::string& GetDBName() const override { return dbName; }
  const std::string& GetDBPassword() const override { return dbPassword; }
  const std::string& GetDBPort() const override { return dbPort; }
  const std::string& GetDBUser() const override { return dbUser; }
  const std::string& GetSMTPHost() const override { return smtpHost; }
  const std::string& GetSMTPPassword() const override { return smtpPassword; }
  const std::string& GetSMTPPort() const override { return smtpPort; }
  const std::string& GetSMTPUser() const override { return smtpUser; }
  const std::string& GetStaticVersion() const override { return staticVersion; }
  bool IsGAEnabled() const override { return gaEnabled; }
  const std::string& GetMailRatePerMinute() const override { return mailRatePerMinute; }
  const std::string& GetCacheMaxMB() const override { return cacheMaxMB; }
  const std::string& GetCacheCheckSeconds() const override { return cacheCheckSeconds; }
  const std::string& GetDBMaxOpenConns() const override { return dbMaxOpenConns; }
  const std::string& GetAdminMaxFailures() const override { return adminMaxFailures; }
  const std::string& GetAdminLockMinutes() const override { return adminLockMinutes; }
  const std::string& GetTrustedProxies() const override { return trustedProxies; }
  const std::string& GetSiteURL() const override { return siteURL; }

  // Stores one value under its key; unknown keys are ignored.
  void set(std::string_view key, std::string_view value);

 private:
  std::string appPort, dbHost, dbPort, dbName, dbUser, dbPassword;
  std::string smtpHost, smtpPort, smtpUser, smtpPassword;
  std::string staticVersion;
  bool gaEnabled = false;
  std::string adminEmail, adminUser, adminPassword;
  std::string mailRatePerMinute, cacheMaxMB, cacheCheckSeconds, dbMaxOpenConns;
  std::string adminMaxFailures, adminLockMinutes, trustedProxies;
  std::string siteURL;
};

// A numeric setting: `text` read as a whole number >= 0, `fallback` when it
// is empty or blank; anything else is an error naming `key`.
error::Expected<std::int64_t> Count(std::string_view key, std::string_view text, std::int64_t fallback);

// Reads the settings file named by the process's "-config" option (default
// "../../config/.env"). Help and option errors end the process (status 0
// and 2); an unopenable file, a read error or a line over 65,535 bytes is
// returned as the error.
error::Expected<std::shared_ptr<const interfaces::IEnv>> Init();

// Reads one settings file; the file part of Init.
error::Expected<std::shared_ptr<const interfaces::IEnv>> ReadFile(const std::string& path);

}  // namespace env
