#pragma once

// A running blog server over a throwaway database and a mail sink, for tests
// that speak HTTP to the real binary.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/http/client.h"
#include "tests/support/mariadb/mariadb.h"
#include "tests/support/process/blog_process.h"
#include "tests/support/smtp/mail_sink.h"

namespace testsupport {

class SiteTest : public mariadb::DatabaseTest {
 protected:
  // Settings of the server under test; a test may change them before Start.
  std::map<std::string, std::string> env;
  SiteRoot::Options layout;

  void SetUp() override {
    mariadb::DatabaseTest::SetUp();
    port = FreePort();
    const mariadb::Settings& db = settings();
    env = {
        {"APP_PORT", std::to_string(port)},
        {"DB_HOST", db.Host},
        {"DB_PORT", db.Port},
        {"DB_NAME", db.Name},
        {"DB_USER", db.User},
        {"DB_PASSWORD", db.Password},
        {"SMTP_HOST", "127.0.0.1"},
        {"SMTP_PORT", std::to_string(sink.Port())},
        {"SMTP_USER", "robot@vellumwick.test"},
        {"SMTP_PASSWORD", "mail-secret"},
        {"ADMIN_EMAIL", "admin@vellumwick.test"},
        {"STATIC_VERSION", "7"},
    };
  }

  // Starts the server and waits until it listens. A port another process
  // took since it was picked (tests run side by side, and their clients'
  // own ports come from the same range) is traded for a new one.
  void Start() {
    for (int attempt = 0;; ++attempt) {
      root = std::make_unique<SiteRoot>(env, layout);
      blog = std::make_unique<BlogProcess>(root->WorkDir(), std::vector<std::string>{});
      if (blog->WaitListening(port, std::chrono::seconds(20))) return;
      const bool taken = blog->Stderr().find("Address already in use") != std::string::npos;
      if (!taken || attempt == 4) break;
      port = FreePort();
      env["APP_PORT"] = std::to_string(port);
    }
    FAIL() << "the server does not listen: " << blog->Stderr() << blog->Stdout();
  }

  HttpResponse Get(const std::string& target, const std::string& headers = "") {
    return Request(port, "GET", target, headers);
  }

  // Mails received so far. The server mails from a background thread after
  // answering, so this waits up to 5 s for the expected ones, and then a
  // while longer so that a surplus mail is caught too.
  std::vector<smtptest::Mail> MailsAfter(std::size_t expected) {
    sink.WaitForMails(expected, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return sink.Mails();
  }

  int port = 0;
  smtptest::MailSink sink;
  std::unique_ptr<SiteRoot> root;
  std::unique_ptr<BlogProcess> blog;
};

}  // namespace testsupport
