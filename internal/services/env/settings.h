#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "internal/services/feed/site_address.h"
#include "lib/http/client_address.h"
#include "lib/http/content_policy.h"
#include "lib/settings/settings.h"

namespace env {

// CSP_EXTRA's parser: http::ContentPolicy::Parse, its failure naming the key.
error::Expected<http::ContentPolicy> ParseCspExtra(std::string_view text);

// Settings is the one list of the blog's settings: each member is one
// setting with its key, kind, default, allowed range and help, and holds its
// value once the settings file is read. Reading the file, checking each value,
// the README's settings table and the check of config/.env.example all walk
// these members with Boost.PFR (lib/settings/record.h), so adding a setting is
// adding one member here; its consumer reads the typed value through
// IEnv::GetSettings(). PFR rather than an X-macro list: the members stay plain
// typed declarations that consumers name directly, and nothing else lists them.
//
// The first fifteen, fourteen texts kept exactly as written and one flag, are
// also read through IEnv's getters; numbers such as ports stay texts there,
// cleaned and checked by their readers.
struct Settings {
  settings::Text appPort{"APP_PORT",
                         "port to listen on (all IPv4 interfaces); empty: a free port the system picks"};
  settings::Text dbHost{"DB_HOST",
                        "the MariaDB server (TCP), taken as it is; an IPv6 address may be written in "
                        "brackets"};
  settings::Text dbPort{"DB_PORT", "its port: empty or a number from 1 to 65535, without blanks"};
  settings::Text dbName{"DB_NAME", "the database"};
  settings::Text dbUser{"DB_USER", "the database user"};
  settings::Text dbPassword{"DB_PASSWORD", "the database user's password"};
  settings::Text smtpHost{"SMTP_HOST",
                          "mail server for failure notices (LOGIN after STARTTLS); any of the four `SMTP_` "
                          "settings empty or blank: no mail"};
  settings::Text smtpPort{"SMTP_PORT", "the mail server's port"};
  settings::Text smtpUser{"SMTP_USER", "the mail login, also the sender of failure notices"};
  settings::Text smtpPassword{"SMTP_PASSWORD", "the mail login's password"};
  settings::Text staticVersion{
      "STATIC_VERSION",
      "appended to static file links (`?v=`), which browsers then keep a year; change it with the files"};
  settings::Flag gaEnabled{"GA_ENABLED",
                           "includes the analytics snippet `internal/templates/partials/ga.html`"};
  settings::Text adminEmail{"ADMIN_EMAIL", "recipient of failure notices"};
  settings::Text adminUser{"ADMIN_USER",
                           "the one admin login; it or `ADMIN_PASSWORD` empty: no admin area at all"};
  settings::Text adminPassword{"ADMIN_PASSWORD", "the admin login's password"};

  settings::Number<> mailRatePerMinute{
      "MAIL_RATE_PER_MINUTE",
      {.fallback = 10},
      "most failure mails in any one minute (`0`: no limit); beyond it notices are held back and one mail "
      "with the last of them and the line \"Пропущено уведомлений: N\" follows when the limit allows again"};
  settings::Number<> cacheMaxMB{
      "CACHE_MAX_MB",
      {.fallback = 64},
      "upper bound of the page cache in MiB, least recently used pages dropped first (`0`: no page is "
      "cached)"};
  // At most a day: longer intervals would overflow the waits and mean no check anyway.
  settings::Number<std::chrono::seconds> cacheCheckSeconds{
      "CACHE_CHECK_SECONDS",
      {.fallback = 0, .max = 86400},
      "with several instances over one database: every N seconds each instance checks (`CHECKSUM TABLE "
      "article, tag, article_tag`) whether articles, tags or their links changed, through another instance "
      "or by SQL, and empties its page cache if so; a change shows everywhere within 2N seconds (`0`: no "
      "check)"};
  settings::Number<> dbMaxOpenConns{
      "DB_MAX_OPEN_CONNS",
      {.fallback = 64},
      "most database connections open at once; a request waits up to 30 s for a free one, then gets the "
      "internal-error page (`0`: no cap)"};
  settings::Number<> adminMaxFailures{
      "ADMIN_MAX_FAILURES",
      {.fallback = 10},
      "failed admin logins from one client address within `ADMIN_LOCK_MINUTES` before that address is "
      "locked out (`0` turns the lock off)"};
  // The upper bound, about two years, keeps lock times far from the clock's limits.
  settings::Number<std::chrono::minutes> adminLockMinutes{
      "ADMIN_LOCK_MINUTES",
      {.fallback = 10, .max = 1'000'000},
      "how long a locked-out address stays locked, also the time its failed logins are counted in (`0` "
      "turns the lock off)"};
  settings::Number<> maxConnsPerClient{
      "MAX_CONNS_PER_CLIENT",
      {.fallback = 256},
      "most open connections from one client address; a connection beyond them is closed as soon as it is "
      "accepted; the addresses of `TRUSTED_PROXIES` are exempt (`0`: no cap)"};
  // At most 1 GiB: the whole upload is held in memory while it is read and checked.
  settings::Number<> mediaMaxMB{
      "MEDIA_MAX_MB",
      {.fallback = 20, .min = 1, .max = 1024},
      "largest picture upload in MiB; only the upload route (`/admin/media/upload`) accepts a body over "
      "4 MiB, up to this, and gives it a time of at least 1 s per 64 KiB instead of 30 s"};
  settings::Number<> mediaCacheMB{
      "MEDIA_CACHE_MB",
      {.fallback = 64},
      "upper bound in MiB of the memory that keeps served picture copies (`/media/...`), apart from the page "
      "cache; least recently used copies dropped first (`0`: every copy is read from the database)"};
  // A page of more than a thousand cards is no page; the bound also keeps
  // the offsets of deep pages far from overflowing.
  settings::Number<> pageSize{
      "PAGE_SIZE",
      {.fallback = 0, .max = 1000},
      "articles per page of the main page and of each tag page, newest first; page N is at `/page/N` "
      "(`/tag/<slug>/page/N`), and the admin's article list and drafts show 50 a page (`0`: every "
      "article on one page, admin lists too)"};
  settings::Parsed<http::TrustedProxies> trustedProxies{
      "TRUSTED_PROXIES",
      http::TrustedProxies::Parse,
      {.accepts = "IP addresses and CIDR ranges, separated by commas or blanks", .fallback = "none"},
      "reverse proxies whose `X-Forwarded-For` is believed; none: the socket's peer is the client"};
  settings::Parsed<std::string> siteURL{
      "SITE_URL",
      feed::SiteAddress,
      {.accepts = "`http://` or `https://`, a host and maybe a path, in printable ASCII",
       .fallback = "`https://vellumwick.ru`"},
      "the site's public address, the start of every absolute link (feeds, sitemap, robots.txt, canonical "
      "and Open Graph links); never taken from a request's `Host` header"};
  settings::Parsed<http::ContentPolicy> cspExtra{
      "CSP_EXTRA",
      ParseCspExtra,
      {.accepts = "Content-Security-Policy directives with their sources, separated by `;`",
       .fallback = "none"},
      "the site owner's additions to the public pages' Content-Security-Policy (the admin area keeps its "
      "own), e.g. `script-src https://widgets.example; img-src http:`: each source joins its directive, and "
      "a directive the policy lacks starts from the sources of `default-src`"};
  settings::Text searchDir{
      "SEARCH_DIR",
      "directory of the search index, created if missing and rebuilt from the database at every start "
      "(one file per generation and a lock file; under systemd the unit's `StateDirectory`); empty: a "
      "private temporary directory removed at exit"};
};

}  // namespace env
