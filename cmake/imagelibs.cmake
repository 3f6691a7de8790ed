# The image-format libraries: libpng, libtiff and libjpeg (libjpeg-turbo),
# with zlib under libpng and libtiff. On Linux they are Debian's -dev packages;
# for Windows, static libraries that scripts/windows.sh builds from Debian's
# sources of the same versions. A library that reads or writes PNG, TIFF or
# JPEG links tint_image_libs.
#
# Deflate in TIFF: Debian's libtiff compresses a whole strip or tile with
# libdeflate unless told to use zlib (TIFFTAG_DEFLATE_SUBCODEC,
# DEFLATE_SUBCODEC_ZLIB); the Windows libtiff has zlib alone. Only zlib makes
# the same bytes on both, and the TIFF writer asks for it (image/tiff.cpp).
if(WIN32)
  # Everything is linked statically there: never an import library.
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)

# FindTIFF names no library that libtiff uses: zlib (Deflate) follows it on
# the link line, which the static libtiff for Windows needs (libpng's find
# module names zlib itself).
target_link_libraries(TIFF::TIFF INTERFACE ZLIB::ZLIB)

# libjpeg-turbo's own version, for its notice (JPEG_VERSION is that of the
# libjpeg interface it gives, 62): LIBJPEG_TURBO_VERSION in jconfig.h.
set(TINT_LIBJPEG_TURBO_VERSION "")
find_file(TINT_JCONFIG_H jconfig.h HINTS ${JPEG_INCLUDE_DIRS} NO_CACHE)
if(TINT_JCONFIG_H)
  file(STRINGS ${TINT_JCONFIG_H} turbo_version REGEX "^#define[ \t]+LIBJPEG_TURBO_VERSION[ \t]+[0-9.]+")
  string(REGEX REPLACE "^#define[ \t]+LIBJPEG_TURBO_VERSION[ \t]+([0-9.]+).*" "\\1" TINT_LIBJPEG_TURBO_VERSION
                       "${turbo_version}")
endif()

add_library(tint_image_libs INTERFACE)
target_link_libraries(tint_image_libs INTERFACE PNG::PNG TIFF::TIFF JPEG::JPEG)
