#pragma once

#include <string>

namespace interfaces {

// IEnv is the read-only settings record: texts exactly as cut from the
// settings file (everything after the key's "=") and one flag. Immutable after start-up, so it is read
// from any thread without locks.
class IEnv {
 public:
  virtual ~IEnv() = default;
  virtual const std::string& GetAdminEmail() const = 0;
  virtual const std::string& GetAdminPassword() const = 0;
  virtual const std::string& GetAdminUser() const = 0;
  virtual const std::string& GetAppPort() const = 0;
  virtual const std::string& GetDBHost() const = 0;
  virtual const std::string& GetDBName() const = 0;
  virtual const std::string& GetDBPassword() const = 0;
  virtual const std::string& GetDBPort() const = 0;
  virtual const std::string& GetDBUser() const = 0;
  virtual const std::string& GetSMTPHost() const = 0;
  virtual const std::string& GetSMTPPassword() const = 0;
  virtual const std::string& GetSMTPPort() const = 0;
  virtual const std::string& GetSMTPUser() const = 0;
  virtual const std::string& GetStaticVersion() const = 0;
  virtual bool IsGAEnabled() const = 0;
  // Limits and lists; empty means the consumer's default.
  virtual const std::string& GetMailRatePerMinute() const = 0;
  virtual const std::string& GetCacheMaxMB() const = 0;
  virtual const std::string& GetCacheCheckSeconds() const = 0;
  virtual const std::string& GetDBMaxOpenConns() const = 0;
  virtual const std::string& GetAdminMaxFailures() const = 0;
  virtual const std::string& GetAdminLockMinutes() const = 0;
  virtual const std::string& GetTrustedProxies() const = 0;
  // The site's public address for absolute links (feeds, sitemap, metadata).
  virtual const std::string& GetSiteURL() const = 0;
};

}  // namespace interfaces
