// Pictures end to end against the real binary and a throwaway database:
// upload, the refusals, metadata removal from every served copy, the
// copies' headers and cache, the upload route's body limit, the <picture>
// of a stored article and its rewrite when the copies are made, Open Graph,
// the media page, and pictures left without copies by a stopped instance.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "lib/mysql/db.h"
#include "tests/cmd/app/admin_fixture.h"
#include "tests/lib/image/fixtures.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpConnection;
using testsupport::HttpResponse;
namespace fx = image::fixtures;

std::string Jpeg(int width, int height, const fx::Metadata& metadata = {}) {
  return fx::Save(fx::Gradient(width, height), ".jpg[Q=90]", metadata);
}

// The first match of `pattern`'s group 1 in `text`, or "".
std::string Find(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

class Media : public testsupport::AdminSiteTest {
 protected:
  void SetUp() override {
    AdminSiteTest::SetUp();
    auto pool = mysql::Open(settings().MysqlConfig());
    ASSERT_TRUE(pool) << pool.error().Text();
    db = *pool;
  }

  std::int64_t Count(std::string_view query) {
    std::int64_t n = -1;
    auto read = db->QueryRow(context::Background(), query).Scan(n);
    EXPECT_TRUE(read) << read.error().Text() << "\n" << query;
    return n;
  }

  HttpResponse Upload(std::string_view bytes, std::string_view name = "photo.jpg",
                      const std::string& auth = Auth()) {
    return testsupport::Request(
        port, "POST", "/admin/media/upload",
        auth + "X-File-Name: " + std::string(name) + "\r\nX-Alt: %D0%9A%D0%BE%D1%82\r\n", bytes);
  }

  // Uploads and waits until the copies are made; the picture's id.
  std::int64_t UploadReady(std::string_view bytes) {
    HttpResponse r = Upload(bytes);
    EXPECT_EQ(r.status, 201) << r.body;
    const std::int64_t id = std::stoll("0" + Find(r.body, "\"id\":(\\d+)"));
    WaitReady(id);
    return id;
  }

  void WaitReady(std::int64_t id) {
    for (int i = 0; i < 300; ++i) {
      HttpResponse s = AdminGet("/admin/media/status/" + std::to_string(id));
      if (s.body.find("\"state\":\"ready\"") != std::string::npos) return;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the copies of picture " << id << " were not made";
  }

  std::shared_ptr<mysql::DB> db;
};

TEST_F(Media, EveryServedCopyIsUprightStrippedAndKeptAYear) {
  Start();
  const fx::Metadata withGps{.orientation = 6, .exif = fx::ExifWithGps(), .xmp = fx::XmpWithGps()};
  // Stored on its side: shown 1500 wide, 2000 high.
  const std::string original = Jpeg(2000, 1500, withGps);
  ASSERT_NE(original.find("SN-4242-TEST"), std::string::npos);
  HttpResponse uploaded = Upload(original);
  ASSERT_EQ(uploaded.status, 201) << uploaded.body;
  EXPECT_EQ(uploaded.Header("Content-Type"), "application/json; charset=utf-8");
  const std::int64_t id = std::stoll(Find(uploaded.body, "\"id\":(\\d+)"));
  EXPECT_EQ(Find(uploaded.body, "\"src\":\"([^\"]+)\""), "/media/" + std::to_string(id) + "-1500.jpg");
  WaitReady(id);

  // Stored in pieces of at most 1 MiB, whole.
  EXPECT_LE(Count("SELECT MAX(LENGTH(bytes)) FROM media_chunk"), 1 << 20);
  EXPECT_EQ(Count("SELECT SUM(LENGTH(bytes)) FROM media_chunk"), static_cast<std::int64_t>(original.size()));

  const std::string base = "/media/" + std::to_string(id) + "-";
  const struct {
    std::string name, type;
    int width, height;
  } copies[] = {
      {"480.webp", "image/webp", 480, 640},    {"480.jpg", "image/jpeg", 480, 640},
      {"960.webp", "image/webp", 960, 1280},   {"960.jpg", "image/jpeg", 960, 1280},
      {"1500.webp", "image/webp", 1500, 2000}, {"1500.jpg", "image/jpeg", 1500, 2000},
      {"og.jpg", "image/jpeg", 1200, 630},
  };
  for (const auto& c : copies) {
    HttpResponse r = Get(base + c.name);
    ASSERT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.name;
    EXPECT_EQ(r.Header("Cache-Control"), "public, max-age=31536000, immutable") << c.name;
    const std::string etag = r.Header("ETag").value_or("");
    EXPECT_TRUE(etag.starts_with("\"")) << c.name << ": a strong tag, not " << etag;
    const fx::Opened opened = fx::Open(r.body);
    EXPECT_EQ(opened.width, c.width) << c.name;
    EXPECT_EQ(opened.height, c.height) << c.name;
    for (const std::string& field : opened.fields) {
      EXPECT_FALSE(field == "exif-data" || field == "xmp-data" || field.starts_with("exif-ifd3"))
          << c.name << " keeps " << field;
    }
    for (const char* secret : {"SN-4242-TEST", "VellumCam", "GPS"}) {
      EXPECT_EQ(r.body.find(secret), std::string::npos) << c.name << " holds " << secret;
    }
    HttpResponse again = Get(base + c.name, "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(again.status, 304) << c.name;
    EXPECT_TRUE(again.body.empty()) << c.name;
  }

  // Served from memory now: the database's copies are no longer needed.
  const std::string before = Get(base + "960.webp").body;
  Sql("DELETE FROM media_copy_chunk");
  HttpResponse kept = Get(base + "960.webp");
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body, before);

  // Anything else under /media is the not-found page.
  for (const std::string& target : {base + "700.webp", base + "480.gif", std::string("/media/999-480.webp"),
                                    "/media/0" + std::to_string(id) + "-480.webp", base + "480.WEBP",
                                    "/media/" + std::to_string(id) + ".jpg", base + "og.webp"}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_NE(r.body.find("404"), std::string::npos) << target;
  }
}

TEST_F(Media, RefusedFilesAreToldAndStoreNothing) {
  Start();
  const std::string jpeg = Jpeg(64, 48);
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } refused[] = {
      {"empty", "", "Файл пуст"},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", "SVG"},
      {"html", "<!DOCTYPE html><html><body>hi</body></html>", "SVG"},
      {"text named .jpg", "just text, not a picture at all", "не картинка"},
      {"truncated", jpeg.substr(0, jpeg.size() / 2), "повреждена"},
      {"a strip of 1x100000", fx::WithPngSize(fx::Save(fx::Gradient(8, 8), ".png"), 1, 100000), "10 раз"},
      {"over 50 megapixels", fx::WithJpegSize(jpeg, 10000, 6000), "50 мегапикселей"},
  };
  for (const auto& c : refused) {
    HttpResponse r = Upload(c.bytes, "x.jpg");
    EXPECT_EQ(r.status, 422) << c.name;
    EXPECT_NE(r.body.find(c.message), std::string::npos) << c.name << ": " << r.body;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM media"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM media_chunk"), 0);

  // A JPEG that is also HTML is taken as the picture; only re-encoded
  // copies are served, so the markup never reaches a reader.
  const std::int64_t polyglot = UploadReady(jpeg + "<html><script>alert(1)</script></html>");
  HttpResponse copy = Get("/media/" + std::to_string(polyglot) + "-64.jpg");
  EXPECT_EQ(copy.status, 200);
  EXPECT_EQ(copy.body.find("<script"), std::string::npos);
  // A GIF of thousands of frames: its first frame is the picture.
  const std::int64_t gif = UploadReady(fx::AnimatedGif(2000));
  HttpResponse frame = Get("/media/" + std::to_string(gif) + "-64.png");
  EXPECT_EQ(frame.status, 200);
  EXPECT_EQ(fx::PixelAt(frame.body, 32, 32), fx::kRed);
  EXPECT_TRUE(blog->Running());
}

TEST_F(Media, OnlyTheAdminsUploadMayExceedTheGeneralBodyLimit) {
  env["MEDIA_MAX_MB"] = "6";
  Start();
  // A picture followed by 5 MiB that the decoder never reads.
  const std::string large = Jpeg(64, 48) + std::string(5 << 20, '\0');
  HttpResponse accepted = Upload(large);
  EXPECT_EQ(accepted.status, 201) << accepted.body;

  EXPECT_EQ(Upload(large, "x.jpg", Auth("Basic", "admin:wrong")).status, 413);
  EXPECT_EQ(Upload(large, "x.jpg", "").status, 413);
  EXPECT_EQ(Upload(Jpeg(64, 48) + std::string(6 << 20, '\0')).status, 413);
  // Elsewhere in the admin area the general 4 MiB holds.
  EXPECT_EQ(AdminPost("/admin/article/preview", std::string(5 << 20, 'a')).status, 413);

  // An upload cut off mid-body stores nothing.
  {
    HttpConnection client(port);
    client.Send("POST /admin/media/upload HTTP/1.1\r\nHost: t\r\n" + Auth() +
                "Content-Length: " + std::to_string(large.size()) + "\r\n\r\n" + large.substr(0, 3 << 20));
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM media"), 1);
  EXPECT_TRUE(blog->Running());
}

TEST_F(Media, StoredArticlesShowPicturesAndAreRewrittenWhenCopiesAreMade) {
  // Saved before the copies are made: the article names picture 1 to come.
  Sql("INSERT INTO article (id, url, publish_time, title, text, preview_text, image, is_active) VALUES "
      "(5, 'pictures', '2023-02-01 10:00:00', 'С картинками', "
      "'<p><img src=\"/media/1-1600.jpg\" alt=\"Первая\"></p><p><img src=\"/media/1-1600.jpg\" "
      "alt=\"\"></p>', "
      "'Анонс', '/media/1-1600.jpg', 1)");
  Start();
  const std::string page = Get("/article/pictures").body;  // cached before the copies exist
  EXPECT_EQ(page.find("<picture"), std::string::npos);
  const std::int64_t id = UploadReady(Jpeg(2400, 1600));
  ASSERT_EQ(id, 1);

  // The copies' arrival rewrote the stored HTML and emptied the page cache.
  std::string shown;
  for (int i = 0; i < 50 && shown.find("<source") == std::string::npos; ++i) {
    shown = Get("/article/pictures").body;
    std::this_thread::sleep_for(100ms);
  }
  const std::string webp = "/media/1-480.webp 480w, /media/1-960.webp 960w, /media/1-1600.webp 1600w";
  const std::string jpeg = "/media/1-480.jpg 480w, /media/1-960.jpg 960w, /media/1-1600.jpg 1600w";
  const std::string sizes = "sizes=\"(max-width: 820px) 100vw, 780px\"";
  EXPECT_NE(shown.find("<picture data-media=\"1\"><source type=\"image/webp\" srcset=\"" + webp + "\" " +
                       sizes + "><img src=\"/media/1-1600.jpg\" srcset=\"" + jpeg + "\" " + sizes +
                       " width=\"1600\" height=\"1067\" alt=\"Первая\" decoding=\"async\"></picture>"),
            std::string::npos)
      << shown;
  // The second is lazy and takes the picture's own alt text.
  EXPECT_NE(shown.find("alt=\"Кот\" loading=\"lazy\""), std::string::npos) << shown;

  // The feed reads the same stored HTML.
  EXPECT_NE(Get("/feed.atom").body.find("&lt;picture data-media=\"1\"&gt;&lt;source"), std::string::npos);

  // Open Graph and the Twitter card use the 1200x630 card.
  const std::string site = "http://localhost:" + std::to_string(port);
  EXPECT_NE(shown.find("<meta property=\"og:image:width\" content=\"1200\">"), std::string::npos);
  EXPECT_NE(shown.find("<meta property=\"og:image:height\" content=\"630\">"), std::string::npos);
  const std::string og = Find(shown, "<meta property=\"og:image\" content=\"([^\"]+)\"");
  EXPECT_TRUE(og.ends_with("/media/1-og.jpg")) << og;
  EXPECT_NE(shown.find("<meta name=\"twitter:image\" content=\"" + og + "\">"), std::string::npos);

  // A save through the editor writes the same markup at once.
  HttpResponse saved = AdminPost(
      "/admin/article/new", "title=T&url=t&publish_time=2023-03-01&is_active=true&format=markdown&text=" +
                                std::string("%21%5B%D0%9F%D1%91%D1%81%5D%28%2Fmedia%2F1-1600.jpg%29"));
  EXPECT_EQ(saved.status, 302) << saved.body;
  EXPECT_NE(Get("/article/t").body.find("<source type=\"image/webp\" srcset=\"" + webp), std::string::npos);
}

TEST_F(Media, TheMediaPageListsEditsAndRefusesToDeleteAPictureInUse) {
  Start();
  const std::int64_t used = UploadReady(Jpeg(800, 600));
  const std::int64_t unused = UploadReady(Jpeg(300, 200));
  Sql("UPDATE article SET text = '<p><img src=\"/media/" + std::to_string(used) +
      "-800.jpg\" alt=\"\"></p>' "
      "WHERE id = 1");

  HttpResponse list = AdminGet("/admin/media");
  EXPECT_EQ(list.status, 200);
  EXPECT_TRUE(Has(list, "href=\"/admin/media\" aria-current=\"page\""));
  EXPECT_TRUE(Has(list, "800×600"));
  EXPECT_TRUE(Has(list, "<a href=\"/admin/article/edit/1\">Первая статья</a>"));
  EXPECT_TRUE(Has(list, "Не используется"));

  EXPECT_EQ(AdminPost("/admin/media/alt/" + std::to_string(unused), "alt=%D0%9C%D0%BE%D1%80%D0%B5").status,
            302);
  EXPECT_TRUE(Has(AdminGet("/admin/media"), "value=\"Море\""));

  HttpResponse refused = AdminPost("/admin/media/delete/" + std::to_string(used), "");
  EXPECT_EQ(refused.status, 409);
  EXPECT_TRUE(Has(refused, "нельзя удалить: её показывает статья «Первая статья»")) << refused.body;
  EXPECT_EQ(Get("/media/" + std::to_string(used) + "-800.jpg").status, 200);

  const std::string gone = "/media/" + std::to_string(unused) + "-300.jpg";
  EXPECT_EQ(Get(gone).status, 200);
  EXPECT_EQ(AdminPost("/admin/media/delete/" + std::to_string(unused), "").status, 302);
  EXPECT_EQ(Get(gone).status, 404);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM media_copy_chunk WHERE media_id = " + std::to_string(unused)), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM media_chunk WHERE media_id = " + std::to_string(unused)), 0);
  const std::string audit = blog->Stderr();
  EXPECT_NE(audit.find("admin write: media delete id=" + std::to_string(unused)), std::string::npos) << audit;
  EXPECT_NE(audit.find("admin write: media alt id=" + std::to_string(unused)), std::string::npos);
}

// A picture stored by an instance that stopped before making its copies.
TEST_F(Media, PicturesLeftWithoutCopiesAreMadeAtStartUp) {
  Start();
  const std::int64_t id = std::stoll(Find(Upload(Jpeg(500, 400)).body, "\"id\":(\\d+)"));
  WaitReady(id);
  Sql("UPDATE media SET state = 0");
  Sql("DELETE FROM media_copy_chunk");
  Sql("DELETE FROM media_copy");
  blog.reset();
  Start();
  WaitReady(id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM media_copy"), 5);  // 480 and 500, two formats, and the card
}

}  // namespace
