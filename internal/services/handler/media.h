#pragma once

#include "internal/interfaces/app.h"
#include "lib/http/handler.h"
#include "lib/http/kept.h"

namespace handler {

// "/media/:file": the served copies of uploaded pictures, "<id>-<width>.<ext>"
// and "<id>-og.jpg". The kept part answers from the copy cache on the I/O
// thread (shared bytes, by sendfile from 16 KiB); the build part reads the
// copy from the database on a miss (making the picture's copies first when
// they are not made yet) and keeps it. Each answer carries a strong ETag
// (If-None-Match gets 304) and is cached by browsers for a year: a copy
// never changes under its address. Anything else is the not-found page.
http::KeptHandler KeptMedia(const interfaces::IApp& app);
http::Handler MediaHandler(const interfaces::IApp& app);

}  // namespace handler
