#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/interfaces/env.h"
#include "internal/services/env/settings.h"
#include "lib/error/error.h"

namespace env {

// env is the settings record read from the .env-style settings file: every
// setting of Settings, starting at its default (the texts empty, the flag
// false). Texts are kept exactly as cut from their line (no trimming, no
// unquoting); the other kinds are checked as they are stored.
class env final : public interfaces::IEnv {
 public:
  env() = default;
  explicit env(Settings values) : values(std::move(values)) {}

  const std::string& GetAdminEmail() const override { return values.adminEmail.value; }
  const std::string& GetAdminPassword() const override { return values.adminPassword.value; }
  const std::string& GetAdminUser() const override { return values.adminUser.value; }
  const std::string& GetAppPort() const override { return values.appPort.value; }
  const std::string& GetDBHost() const override { return values.dbHost.value; }
  const std::string& GetDBName() const override { return values.dbName.value; }
  const std::string& GetDBPassword() const override { return values.dbPassword.value; }
  const std::string& GetDBPort() const override { return values.dbPort.value; }
  const std::string& GetDBUser() const override { return values.dbUser.value; }
  const std::string& GetSMTPHost() const override { return values.smtpHost.value; }
  const std::string& GetSMTPPassword() const override { return values.smtpPassword.value; }
  const std::string& GetSMTPPort() const override { return values.smtpPort.value; }
  const std::string& GetSMTPUser() const override { return values.smtpUser.value; }
  const std::string& GetStaticVersion() const override { return values.staticVersion.value; }
  bool IsGAEnabled() const override { return values.gaEnabled.value; }
  const Settings& GetSettings() const override { return values; }

  // Stores one value under its key, checked by the setting's kind; unknown
  // keys are ignored. A value its setting does not accept is an error naming
  // the key and what it accepts, and leaves the setting as it was.
  error::Expected<void> set(std::string_view key, std::string_view value);

 private:
  Settings values;
};

// Reads the settings file named by the process's "-config" option (default
// "../../config/.env"). Help and option errors end the process (status 0
// and 2); an unopenable file, a read error, a line over 65,535 bytes or a
// value its setting does not accept is returned as the error.
error::Expected<std::shared_ptr<const interfaces::IEnv>> Init();

// Reads one settings file; the file part of Init.
error::Expected<std::shared_ptr<const interfaces::IEnv>> ReadFile(const std::string& path);

}  // namespace env
