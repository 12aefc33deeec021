/*
 * Builds a self-signed authority and a server certificate signed with the authority's key, then
 * writes them out as PEM. The constructor drives the helpers in a fixed order: make a certificate,
 * add its extensions, sign it, and write files only once both are signed. A failed Check throws,
 * and the smart pointers then free the keys and certificates. The authority's private key stays in
 * memory and is not written to disk.
 */
#include "tests/support/smtp/certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace smtptest {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

// The 16 bytes fit the larger binary form, IPv6; IPv4 takes 4. "::1" passes the second test,
// "localhost" neither.
bool IsAddress(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // Values such as "hash" and "keyid:always" are computed from the certificates in this context,
  // so the subject's public key and the issuer's key identifier must already be in place.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key with the given common name, valid from an hour ago
// for a day; self-signed when issuer is null.
Cert MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer) {
  Cert cert(X509_new(), X509_free);
  Check(cert != nullptr, "X509_new");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Keeps the DER integer within eight bytes, with no leading zero byte: 0xFF becomes 0x7F.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  // A self-signed certificate copies its own subject, so the name has to be filled in before this.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  return cert;
}

void Sign(X509* cert, EVP_PKEY* key) { Check(X509_sign(cert, key, EVP_sha256()) > 0, "X509_sign"); }

void WriteCertificate(const std::string& path, X509* cert) {
  BIO* bio = BIO_new_file(path.c_str(), "w");
  Check(bio != nullptr, "open certificate file");
  bool ok = PEM_write_bio_X509(bio, cert) == 1;
  BIO_free(bio);
  Check(ok, "write certificate");
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  BIO* bio = BIO_new_file(path.c_str(), "w");
  Check(bio != nullptr, "open key file");
  // No cipher and no passphrase: the key is stored unencrypted and loads without a prompt.
  bool ok = PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(bio);
  Check(ok, "write key");
}

}  // namespace

TestCertificates::TestCertificates(const std::vector<std::string>& serverNames) {
  // mkdtemp replaces the X's in place, so it needs a writable string, and dir_ is taken from it
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "smtptest-XXXXXX").string();
  Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  dir_ = pattern;
  caFile_ = dir_ + "/ca.pem";
  certFile_ = dir_ + "/server.pem";
  keyFile_ = dir_ + "/server.key";

  Key caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Key serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(caKey && serverKey, "key generation");

  Cert ca = MakeCertificate(caKey.get(), "smtptest CA", nullptr);
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The server's authority key identifier below is copied from this one.
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Sign(ca.get(), caKey.get());

  std::string altNames;
  for (const std::string& name : serverNames) {
    if (!altNames.empty()) altNames += ',';
    altNames += (IsAddress(name) ? "IP:" : "DNS:") + name;
  }
  Cert server = MakeCertificate(serverKey.get(), "smtptest server", ca.get());
  AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  if (!altNames.empty()) AddExtension(server.get(), ca.get(), NID_subject_alt_name, altNames);
  Sign(server.get(), caKey.get());

  WriteCertificate(caFile_, ca.get());
  WriteCertificate(certFile_, server.get());
  WriteKey(keyFile_, serverKey.get());
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// OpenSSL reads the variable when a context loads its default verify paths, so call this before
// that, and keep the object alive until then because the destructor deletes the file.
void TestCertificates::TrustInThisProcess() const { setenv("SSL_CERT_FILE", caFile_.c_str(), 1); }

}  // namespace smtptest
