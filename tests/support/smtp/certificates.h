#pragma once

#include <string>
#include <vector>

namespace smtptest {

// TestCertificates is a throwaway certificate authority and one server
// certificate it signed, made fresh with OpenSSL and written as PEM files
// into a temporary directory that the destructor removes. Each server name
// becomes a subject alternative name (an IP address or a DNS name).
class TestCertificates {
 public:
  explicit TestCertificates(const std::vector<std::string>& serverNames = {"localhost", "127.0.0.1", "::1"});
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& CaFile() const { return caFile_; }      // the authority's certificate
  const std::string& CertFile() const { return certFile_; }  // the server's certificate
  const std::string& KeyFile() const { return keyFile_; }    // the server's private key

  // Makes OpenSSL's default verify paths of this process trust exactly this
  // authority, by pointing SSL_CERT_FILE at CaFile().
  void TrustInThisProcess() const;

 private:
  std::string dir_;
  std::string caFile_;
  std::string certFile_;
  std::string keyFile_;
};

}  // namespace smtptest
