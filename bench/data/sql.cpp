/*
 * Turns a DataSet into one SQL script by appending to a single string. Records are grouped into
 * multi-row INSERTs, and text goes through SqlString, by way of Nullable where a column may be
 * missing. Tags and articles are written before the links, so the rows that a link's ids refer to
 * are already there when the script runs in order.
 */
#include "bench/data/sql.h"

namespace benchdata {
namespace {

// A missing value becomes the bare word NULL, whereas an empty one becomes an empty literal in
// quotes, so the two stay distinct.
std::string Nullable(const mysql::NullString& s) { return s.Valid ? SqlString(s.String) : "NULL"; }

// Rows go out in INSERTs of this many, to keep statements readable.
constexpr std::size_t kRowsPerInsert = 20;

}  // namespace

std::string SqlString(std::string_view text) {
  std::string out = "'";
  // Works byte by byte; UTF-8 letters outside ASCII pass unchanged, since their bytes are all 0x80
  // or above and match no case.
  for (char c : text) {
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\x1a':
        out += "\\Z";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        out += c;
    }
  }
  return out + "'";
}

std::string ToSql(const DataSet& data) {
  std::string sql =
      "-- The benchmarks' blog, written by bench_data_gen (bench/data); load after db/schema.sql.\n"
      "SET NAMES utf8mb4;\n";
  auto rows = [&](const char* head, std::size_t count, auto&& row) {
    for (std::size_t i = 0; i < count; ++i) {
      // 45 rows give statements of 20, 20 and 5: a head before rows 0, 20 and 40, a semicolon
      // after rows 19, 39 and 44. With no rows nothing is written.
      sql += i % kRowsPerInsert == 0 ? std::string(head) + " VALUES\n" : std::string(",\n");
      sql += row(i);
      if (i % kRowsPerInsert == kRowsPerInsert - 1 || i + 1 == count) sql += ";\n";
    }
  };
  rows("INSERT INTO tag (id, tag, url)", data.Tags.size(), [&](std::size_t i) {
    const models::Tag& t = data.Tags[i];
    return "(" + std::to_string(t.ID) + ", " + SqlString(t.Tag) + ", " + SqlString(t.URL) + ")";
  });
  rows(
      "INSERT INTO article (id, url, publish_time, title, text, preview_text, image, meta_keywords, "
      "meta_desc, "
      "is_active)",
      data.Articles.size(), [&](std::size_t i) {
        const models::Article& a = data.Articles[i];
        return "(" + std::to_string(a.ID) + ", " + SqlString(a.URL) + ", " + SqlString(a.PublishTime) + ", " +
               SqlString(a.Title) + ", " + SqlString(a.Text) + ", " + Nullable(a.PreviewText) + ", " +
               Nullable(a.Image) + ", " + Nullable(a.MetaKeywords) + ", " + Nullable(a.MetaDescription) +
               ", " + (a.IsActive ? "1" : "0") + ")";
      });
  rows("INSERT INTO article_tag (article_id, tag_id)", data.Links.size(), [&](std::size_t i) {
    return "(" + std::to_string(data.Links[i].ArticleID) + ", " + std::to_string(data.Links[i].TagID) + ")";
  });
  return sql;
}

}  // namespace benchdata
