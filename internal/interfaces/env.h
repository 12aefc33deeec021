#pragma once

#include <string>

namespace env {
struct Settings;
}

namespace interfaces {

// IEnv is the read-only settings record, read once from the settings file at
// start-up. The getters are the texts exactly as cut from the file (everything
// after the key's "=") and the one flag; GetSettings() holds every setting,
// typed and checked (internal/services/env/settings.h). Immutable after
// start-up, so it is read from any thread without locks.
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
  virtual const env::Settings& GetSettings() const = 0;
};

}  // namespace interfaces
