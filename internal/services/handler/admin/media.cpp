// The admin area's pictures: the upload the editor posts a file to, the
// state of its copies, the list of every picture with its uses, its alt
// text and its removal.
#include <cstdio>
#include <string>

#include "internal/interfaces/media.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/audit.h"
#include "internal/services/handler/admin/flash.h"
#include "internal/services/handler/admin/write_done.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "internal/services/media/address.h"
#include "lib/http/ctx.h"
#include "lib/http/form.h"
#include "lib/http/status.h"
#include "lib/image/image.h"
#include "lib/text/percent.h"

namespace admin {
namespace {

constexpr std::string_view kListPath = "/admin/media";
// Both limits count bytes, not characters: a Cyrillic letter takes two in UTF-8, so 1000 bytes
// hold 500 of them.
constexpr std::size_t kMaxAltBytes = 1000;
constexpr std::size_t kMaxNameBytes = 255;

// What the author reads when a file is refused; nothing for failures that
// are the server's own.
std::optional<std::string_view> RefusalMessage(const error::Error& failure) {
  if (failure.Is(image::ErrEmpty)) return "Файл пуст";
  if (failure.Is(image::ErrUnsupported)) {
    return "Это не картинка JPEG, PNG, WebP, GIF или AVIF; SVG и другие файлы не принимаются";
  }
  if (failure.Is(image::ErrDamaged)) return "Картинка повреждена или загружена не полностью";
  if (failure.Is(image::ErrTooLarge)) return "Картинка больше 50 мегапикселей";
  if (failure.Is(image::ErrOutOfProportion)) return "Одна сторона картинки больше другой более чем в 10 раз";
  // An empty result tells the upload handler to return the error itself instead of answering with
  // a refusal.
  return std::nullopt;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // Read as unsigned, since with a signed char the bytes of Cyrillic letters would be negative and
  // pass the < 0x20 test.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      // The escape is six characters and a terminating zero, seven bytes in all.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

error::Expected<void> SendJson(http::Ctx& c, int status, std::string json) {
  c.Status(status);
  c.SetHeader("Content-Type", "application/json; charset=utf-8");
  return c.Send(std::move(json));
}

error::Expected<void> SendRefusal(http::Ctx& c, int status, std::string_view message) {
  std::string json = "{\"error\":";
  AppendJsonString(json, message);
  return SendJson(c, status, json + "}");
}

std::string_view StateName(models::MediaState state) {
  switch (state) {
    case models::MediaState::Ready:
      return "ready";
    case models::MediaState::Failed:
      return "failed";
    case models::MediaState::Pending:
      // Leaves the switch for the final return, which also covers a value outside the enum;
      // without a default case the compiler can still warn about a state added later.
      break;
  }
  return "pending";
}

// A picture as the editor's script reads it.
std::string PictureJson(const models::Media& m) {
  // The first planned copy serves as the thumbnail and the last gives the reported width and
  // height. The plan is used rather than m.Copies because the upload handler calls this while
  // Copies is still empty.
  const std::vector<media::PlannedCopy> planned = media::PlannedWidths(m);
  const media::PlannedCopy largest = planned.empty() ? media::PlannedCopy{m.Width, m.Height} : planned.back();
  std::string json = "{\"id\":" + std::to_string(m.ID) + ",\"src\":";
  AppendJsonString(json, media::InsertedAddress(m));
  json += ",\"thumb\":";
  AppendJsonString(json, media::CopyPath(m.ID, std::to_string(planned.front().width) + ".webp"));
  json += ",\"width\":" + std::to_string(largest.width) + ",\"height\":" + std::to_string(largest.height);
  json += ",\"alt\":";
  AppendJsonString(json, m.Alt);
  json += ",\"name\":";
  AppendJsonString(json, m.Name);
  json += ",\"state\":\"" + std::string(StateName(m.State)) + "\"";
  json += ",\"status\":\"/admin/media/status/" + std::to_string(m.ID) + "\"}";
  return json;
}

// A header the script sends percent-encoded (headers carry no Cyrillic),
// cut to `limit` bytes at a character's start.
std::string DecodedHeader(const http::Ctx& c, std::string_view name, std::size_t limit) {
  // Text that does not decode counts as empty. The limit is applied after decoding, so it counts
  // the bytes of the text and not its %XX triples.
  std::optional<std::string> decoded = text::PercentDecode(c.Header(name));
  std::string value = decoded ? std::move(*decoded) : std::string();
  if (value.size() > limit) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping back over them stops at a
    // character's first byte, which is cut off too. For a name of two-byte letters and a limit of
    // 255, byte 255 is the second half of the 128th letter; the cut moves to 254 and keeps 127
    // whole letters.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
  }
  // Decoding can bring in line breaks and other control characters; as spaces they keep the value
  // on one line.
  for (char& ch : value) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  }
  return value;
}

// Below one MiB the size is rounded up to whole KiB, so 1 byte shows as 1 and 1025 bytes as 2;
// from there on it has one decimal, so 1572864 bytes show as 1.5.
std::string SizeText(std::int64_t bytes) {
  char text[32];
  if (bytes >= 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f МиБ", static_cast<double>(bytes) / (1024 * 1024));
  } else {
    std::snprintf(text, sizeof text, "%lld КиБ", static_cast<long long>((bytes + 1023) / 1024));
  }
  return text;
}

// The list page, shared by the plain view and a refused removal. An empty `refusal` gives the
// plain view; otherwise the page shows the text and answers 409.
error::Expected<void> RenderList(const interfaces::IApp& app, http::Ctx& c, std::string refusal) {
  ERROR_TRY_ASSIGN(std::vector<models::Media> pictures, app.GetMediaRepository().GetAll(c.Context()));
  tmpl::List rows;
  for (const models::Media& m : pictures) {
    // A failed read of the uses fails the whole page, so a picture is not shown as unused by
    // mistake.
    ERROR_TRY_ASSIGN(std::vector<models::MediaUse> uses, app.GetMediaRepository().GetUses(c.Context(), m.ID));
    tmpl::List usedBy;
    for (const models::MediaUse& use : uses) {
      usedBy.push_back(tmpl::Map{{"id", use.ArticleID}, {"title", use.Title}});
    }
    tmpl::List copies;
    for (const models::MediaCopy& copy : m.Copies) {
      copies.push_back(tmpl::Map{{"path", media::CopyPath(m.ID, copy.Name)},
                                 {"name", copy.Name},
                                 {"size", std::to_string(copy.Width) + "×" + std::to_string(copy.Height)},
                                 {"bytes", SizeText(copy.ByteSize)}});
    }
    const std::vector<media::PlannedCopy> planned = media::PlannedWidths(m);
    rows.push_back(tmpl::Map{
        {"id", m.ID},
        {"name", m.Name},
        {"format", m.Format},
        {"size", std::to_string(m.Width) + "×" + std::to_string(m.Height)},
        {"bytes", SizeText(m.ByteSize)},
        {"alt", m.Alt},
        {"uploaded", m.UploadedAt},
        {"state", std::string(StateName(m.State))},
        {"failure", m.Failure},
        {"thumb", media::CopyPath(m.ID, std::to_string(planned.front().width) + ".webp")},
        {"src", media::InsertedAddress(m)},
        {"copies", std::move(copies)},
        {"uses", std::move(usedBy)},
    });
  }
  // Tested before `refusal` is moved into the template's data below.
  if (!refusal.empty()) c.Status(http::status::kConflict);
  return handler::Render(c, app.GetViews(), "admin/media",
                         {{"pictures", std::move(rows)},
                          {"section", "media"},
                          {"title", "Картинки"},
                          {"flash", TakeFlash(c)},
                          {"refusal", std::move(refusal)}},
                         "admin/_layout");
}

}  // namespace

// The request body is the file itself, and its name and alt text come in headers. A file that can
// be refused in words answers 422 with them, and other failures are returned as errors. An
// accepted picture is stored as pending, queued, and answered with 201 without waiting for its
// copies.
http::Handler UploadMediaHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const std::string_view bytes = c.Body();
    auto verified = image::Verify(bytes);
    if (!verified) {
      const std::optional<std::string_view> message = RefusalMessage(verified.error());
      if (!message) return std::unexpected(verified.error());
      return SendRefusal(c, http::status::kUnprocessableEntity, *message);
    }
    // Format, dimensions and frames come from the verified bytes, not from what the client claims;
    // only the name and alt text are the client's own. The ID is filled in after the store assigns
    // it.
    models::Media picture{
        .Name = DecodedHeader(c, "X-File-Name", kMaxNameBytes),
        .Format = std::string(image::Extension(verified->format)),
        .CopyFormat = std::string(image::Extension(image::FallbackFormat(*verified))),
        .Width = verified->width,
        .Height = verified->height,
        .Frames = verified->frames,
        .ByteSize = static_cast<std::int64_t>(bytes.size()),
        .Alt = DecodedHeader(c, "X-Alt", kMaxAltBytes),
        .State = models::MediaState::Pending,
        .Failure = {},
        .UploadedAt = {},
        .Copies = {},
    };
    auto created = app.GetMediaRepository().Create(c.Context(), picture, bytes);
    // Audited before the error is passed on, so a failed upload leaves a line too, without an id.
    Audit(c, "media upload", created ? std::optional<std::int64_t>(*created) : std::nullopt, picture.Name,
          created ? error::Expected<void>() : std::unexpected(created.error()));
    // PictureJson builds its addresses from the ID, so it has to be set before the answer; the
    // queue also gets an ID that is already stored.
    ERROR_TRY_ASSIGN(picture.ID, std::move(created));
    app.GetMediaService().Enqueue(picture.ID);
    return SendJson(c, 201, PictureJson(picture));
  };
}

// Answers with the same object as the upload, so the script can follow "state" from "pending" to
// "ready" or "failed".
http::Handler MediaStatusHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(models::Media picture,
                     handler::NotFoundIfNoRows(app.GetMediaRepository().GetByID(c.Context(), id)));
    return SendJson(c, http::status::kOk, PictureJson(picture));
  };
}

// The pictures as one JSON array, without the failed ones; pending ones stay in and are told apart
// by their "state".
http::Handler MediaPicturesHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(std::vector<models::Media> pictures, app.GetMediaRepository().GetAll(c.Context()));
    std::string json = "[";
    for (const models::Media& m : pictures) {
      if (m.State == models::MediaState::Failed) continue;
      // The opening bracket is one character, so a longer string means an element has been
      // written. Going by the loop's position instead would put a comma first when the first
      // picture is a failed one.
      if (json.size() > 1) json += ',';
      json += PictureJson(m);
    }
    return SendJson(c, http::status::kOk, json + "]");
  };
}

http::Handler MediaListHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> { return RenderList(app, c, {}); };
}

http::Handler MediaAltHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    // Read only so that an unknown id answers not found; the picture itself is not used.
    ERROR_TRY(handler::NotFoundIfNoRows(app.GetMediaRepository().GetByID(c.Context(), id)));
    // The one field of a small form the page posts.
    std::string alt;
    // When the key is repeated the last value wins, and without it the alt text passed to the
    // store is empty.
    for (auto& [key, value] : http::ParseUrlEncoded(c.Body())) {
      if (key == "alt") alt = std::move(value);
    }
    if (alt.size() > kMaxAltBytes) alt.resize(kMaxAltBytes);
    auto updated = app.GetMediaRepository().UpdateAlt(c.Context(), id, alt);
    // Has to come before the result is moved from on the next line.
    Audit(c, "media alt", id, {}, updated);
    ERROR_TRY(std::move(updated));
    return FlushAndRedirect(app, c, Flash::MediaAltSaved, kListPath);
  };
}

// Removes a picture that no article uses. For one in use it audits a failure and shows the list
// again with the reason, naming the first article.
http::Handler DeleteMediaHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(models::Media picture,
                     handler::NotFoundIfNoRows(app.GetMediaRepository().GetByID(c.Context(), id)));
    ERROR_TRY_ASSIGN(std::vector<models::MediaUse> uses, app.GetMediaRepository().GetUses(c.Context(), id));
    if (!uses.empty()) {
      std::string message =
          "Картинку «" + picture.Name + "» нельзя удалить: её показывает статья «" + uses.front().Title + "»";
      // With three uses the message names one article and adds "и ещё 2".
      if (uses.size() > 1) message += " и ещё " + std::to_string(uses.size() - 1);
      Audit(c, "media delete", id, picture.Name, error::Fail("in use"));
      // Rendered at once rather than after a redirect: the text names a picture and an article,
      // and the flash cookie carries only fixed codes.
      return RenderList(app, c, std::move(message));
    }
    auto deleted = app.GetMediaRepository().Delete(c.Context(), id);
    Audit(c, "media delete", id, picture.Name, deleted);
    ERROR_TRY(std::move(deleted));
    // Flushed after the deletion, since a request between an earlier flush and the deletion could
    // load the copies again.
    app.GetMediaService().GetCopyCache().FlushAll();
    return FlushAndRedirect(app, c, Flash::MediaRemoved, kListPath);
  };
}

}  // namespace admin
