// Under ThreadSanitizer (scripts/tsan) only this project's code is
// instrumented. libvips, GLib and the codecs synchronise their own threads
// in ways it cannot see (GLib's futex-based locks), so what they do inside
// through the intercepted calls (memset, memcpy, malloc) is left out, and so
// is what libstdc++'s compiled part does for libheif (its strings); every
// access in our instrumented code is still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libvips.so\n"
         "called_from_lib:liborc-0.4.so\n"
         "called_from_lib:libjpeg.so\n"
         "called_from_lib:libpng16.so\n"
         "called_from_lib:libwebp.so\n"
         "called_from_lib:libwebpmux.so\n"
         "called_from_lib:libwebpdemux.so\n"
         "called_from_lib:libsharpyuv.so\n"
         "called_from_lib:libheif.so\n"
         "called_from_lib:libaom.so\n"
         "called_from_lib:libdav1d.so\n"
         "called_from_lib:libde265.so\n"
         "called_from_lib:libx265.so\n"
         "called_from_lib:libcgif.so\n"
         "called_from_lib:libimagequant.so\n"
         "called_from_lib:liblcms2.so\n"
         "called_from_lib:libexif.so\n"
         "called_from_lib:libtiff.so\n"
         "called_from_lib:libz.so\n"
         "called_from_lib:libstdc++.so\n";
}
