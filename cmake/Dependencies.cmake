# Debian packages the build uses; scripts/setup installs them.

find_package(Threads REQUIRED)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS json url)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
# cmark-gfm with its extensions (libcmark-gfm-dev, libcmark-gfm-extensions-dev):
# the .pc file links both libraries.
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
# libvips (libvips-dev) for lib/image; its glib headers come with it.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
find_package(pugixml REQUIRED)
find_package(ZLIB REQUIRED)
# Only the tests and benchmarks need these, so the server alone builds without them.
if(NOT BLOG_FUZZ AND (BLOG_TESTS OR BLOG_BENCH))
  find_package(GTest REQUIRED)
endif()
if(NOT BLOG_FUZZ AND BLOG_BENCH)
  find_package(benchmark REQUIRED)
endif()
