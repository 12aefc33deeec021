/*
 * Reads article rows over a single MariaDB connection that the constructor opens and the
 * destructor closes. The preview list goes out as plain query text and is streamed row by row into
 * the caller's vector, while the lookup by URL uses a prepared statement whose handle is kept
 * between calls. Both share the connection, so each call reads or drops its whole result before it
 * returns, and calls must not overlap.
 */
#include "bench/db/raw_client.h"

#include <mysql.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kGetAllPreview[] =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 ORDER BY "
    "publish_time DESC";
constexpr const char kGetByURL[] =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active "
    "FROM "
    "article WHERE url = ? LIMIT 1";

constexpr unsigned long kTextBuffer = 1 << 16;  // more than any value of the bench's rows

mysql::NullString Nullable(const char* value, unsigned long length) {
  return value ? mysql::NullString{std::string(value, length), true} : mysql::NullString{};
}

}  // namespace

// Defined here so that mysql.h stays out of the header; the destructor has to come after it, where
// unique_ptr can see the whole type.
struct RawClient::Handle {
  MYSQL* mysql = nullptr;
  MYSQL_STMT* by_url = nullptr;  // prepared on first use and kept, as the store's pool does
};

RawClient::RawClient(const testsupport::mariadb::Settings& s) : handle_(std::make_unique<Handle>()) {
  handle_->mysql = mysql_init(nullptr);
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  // Without this, a host of "localhost" would make the client library pick the Unix socket.
  mysql_options(handle_->mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(handle_->mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  ok_ = mysql_real_connect(handle_->mysql, s.Host.c_str(), s.User.c_str(), s.Password.c_str(), s.Name.c_str(),
                           static_cast<unsigned>(std::atoi(s.Port.c_str())), nullptr, 0) != nullptr;
  if (!ok_) error_ = mysql_error(handle_->mysql);
}

RawClient::~RawClient() {
  // The statement belongs to the connection, so it is closed first.
  if (handle_->by_url) mysql_stmt_close(handle_->by_url);
  mysql_close(handle_->mysql);
}

bool RawClient::GetAllPreview(std::vector<models::ArticlePreview>& out) {
  out.clear();
  MYSQL* m = handle_->mysql;
  if (mysql_real_query(m, kGetAllPreview, sizeof kGetAllPreview - 1) != 0) return false;
  // Rows are streamed, not stored: until the last one is fetched, the connection takes no other
  // command.
  MYSQL_RES* result = mysql_use_result(m);
  if (!result) return false;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* len = mysql_fetch_lengths(result);
    models::ArticlePreview a;
    a.ID = std::strtoll(row[0], nullptr, 10);
    a.URL.assign(row[1], len[1]);
    a.PublishTime.assign(row[2], len[2]);
    a.Title.assign(row[3], len[3]);
    a.PreviewText = Nullable(row[4], len[4]);
    a.Image = Nullable(row[5], len[5]);
    out.push_back(std::move(a));
  }
  // A null row means either the end or a broken read, and only the error number tells them apart.
  const bool ok = mysql_errno(m) == 0;
  mysql_free_result(result);
  return ok;
}

bool RawClient::GetByURL(const std::string& url, models::Article& out) {
  if (!handle_->by_url) {
    MYSQL_STMT* fresh = mysql_stmt_init(handle_->mysql);
    if (!fresh) return false;
    if (mysql_stmt_prepare(fresh, kGetByURL, sizeof kGetByURL - 1) != 0) {
      mysql_stmt_close(fresh);
      return false;
    }
    handle_->by_url = fresh;
  }
  MYSQL_STMT* stmt = handle_->by_url;
  bool ok = false;
  {
    MYSQL_BIND param{};
    unsigned long url_length = url.size();
    param.buffer_type = MYSQL_TYPE_STRING;
    param.buffer = const_cast<char*>(url.data());
    param.buffer_length = url.size();
    param.length = &url_length;

    constexpr int kColumns = 10;
    MYSQL_BIND result[kColumns]{};
    unsigned long length[kColumns]{};
    my_bool is_null[kColumns]{};
    long long id = 0, active = 0;
    // Eight string columns of 64 KiB each, 512 KiB in all, allocated once per thread and reused by
    // later calls.
    static thread_local std::vector<char> buffers(kTextBuffer * (kColumns - 2));
    for (int i = 0; i < kColumns; ++i) {
      result[i].length = &length[i];
      result[i].is_null = &is_null[i];
      if (i > 0 && i < kColumns - 1) {
        result[i].buffer_type = MYSQL_TYPE_STRING;
        // Column 0 is the number id and has no slot here, so column 1 starts at byte 0 and column
        // 8 at byte 458752.
        result[i].buffer = buffers.data() + kTextBuffer * (i - 1);
        result[i].buffer_length = kTextBuffer;
      }
    }
    result[0].buffer_type = result[9].buffer_type = MYSQL_TYPE_LONGLONG;
    result[0].buffer = &id;
    result[9].buffer = &active;
    auto text = [&](int i) { return std::string(static_cast<char*>(result[i].buffer), length[i]); };
    auto nullable = [&](int i) {
      return is_null[i] ? mysql::NullString{} : mysql::NullString{text(i), true};
    };

    // The fetch yields 0 only for a complete row: no match gives MYSQL_NO_DATA and a value longer
    // than its buffer MYSQL_DATA_TRUNCATED, so both return false and leave `out` untouched.
    if (mysql_stmt_bind_param(stmt, &param) == 0 && mysql_stmt_execute(stmt) == 0 &&
        mysql_stmt_bind_result(stmt, result) == 0 && mysql_stmt_fetch(stmt) == 0) {
      out.ID = id;
      out.URL = text(1);
      out.PublishTime = text(2);
      out.Title = text(3);
      out.Image = nullable(4);
      out.Text = text(5);
      out.PreviewText = nullable(6);
      out.MetaKeywords = nullable(7);
      out.MetaDescription = nullable(8);
      out.IsActive = active == 1;
      ok = true;
    }
  }
  // Drops the rest of the result; the statement stays prepared.
  return mysql_stmt_free_result(stmt) == 0 && ok;
}
