#pragma once

// The site with its admin area on: two articles (one hidden), three tags, and
// requests that carry the admin's credentials.

#include <string>
#include <string_view>

#include "lib/base64/base64.h"
#include "tests/cmd/app/site_fixture.h"

namespace testsupport {

inline constexpr const char* kAdminSiteContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, preview_text, image, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2023-01-05 10:00:00', 'Первая статья', '<p>Текст</p>', 'Анонс', '/img/a.svg', NULL, NULL, 1),
 (2, 'hidden', '2024-01-01 00:00:00', 'Скрытая статья', '<p>Тайна</p>', NULL, NULL, NULL, NULL, 0);
INSERT INTO tag (id, tag, url) VALUES (1, 'Базы', 'db'), (2, 'Веб', 'web'), (7, 'Семь', 'seven');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (2, 2);
)sql";

class AdminSiteTest : public SiteTest {
 protected:
  // A password with a colon: everything after the user name's colon is the password.
  static constexpr std::string_view kPassword = "s3cret:pass";

  void SetUp() override {
    SiteTest::SetUp();
    env["ADMIN_USER"] = "admin";
    env["ADMIN_PASSWORD"] = std::string(kPassword);
    Sql(kAdminSiteContent);
  }
  static std::string Auth(std::string_view scheme = "Basic",
                          std::string_view credentials = "admin:s3cret:pass") {
    return "Authorization: " + std::string(scheme) + " " + base64::Encode(credentials) + "\r\n";
  }
  HttpResponse AdminGet(const std::string& target, const std::string& headers = "") {
    return Get(target, Auth() + headers);
  }
  HttpResponse AdminPost(const std::string& target, const std::string& form,
                         const std::string& headers = "") {
    return Request(port, "POST", target,
                   Auth() + "Content-Type: application/x-www-form-urlencoded\r\n" + headers, form);
  }
  static bool Has(const HttpResponse& r, std::string_view text) {
    return r.body.find(text) != std::string::npos;
  }
};

}  // namespace testsupport
