#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace models {

// Whether a picture's served copies exist yet.
enum class MediaState { Pending = 0, Ready = 1, Failed = 2 };

// One served copy of a picture: Name is the end of its address after
// "/media/<id>-" ("480.webp", "og.jpg").
struct MediaCopy {
  std::string Name;
  std::string Format;  // "webp", "jpg", "png"
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::int64_t ByteSize = 0;
};

// An uploaded picture as stored, without its bytes.
struct Media {
  std::int64_t ID = 0;
  std::string Name;    // the file name the browser gave
  std::string Format;  // of the upload, read from its content: "jpg", "png", "webp", "gif", "avif"
  std::string CopyFormat;  // of the copies beside WebP: "jpg" or "png"
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::int64_t Frames = 1;
  std::int64_t ByteSize = 0;
  std::string Alt;
  MediaState State = MediaState::Pending;
  std::string Failure;
  std::string UploadedAt;
  std::vector<MediaCopy> Copies;  // filled where the reader says so
};

// The bytes of one served copy.
struct MediaCopyBytes {
  std::string Format;
  std::string ETag;
  std::string Bytes;
};

// An article that shows a picture, for the media page.
struct MediaUse {
  std::int64_t ArticleID = 0;
  std::string Title;
  std::string Text;  // its stored HTML, for rewriting it
};

}  // namespace models
