# The image-format libraries: libpng, libtiff, libjpeg (libjpeg-turbo) and
# libwebp (with its demuxer and muxer), with zlib under libpng and libtiff,
# and libdeflate, which compresses the strips of TIFF outputs.
# On Linux they are Debian's -dev packages; for Windows, static libraries
# that scripts/windows.sh builds from Debian's sources of the same versions.
# A library that reads or writes image files through them links
# tint_image_libs.
#
# Deflate in TIFF outputs: the TIFF writer compresses its strips itself with
# libdeflate (image/tiff_strip.h), the same version on Linux and Windows, and
# hands libtiff the compressed strips; libtiff reads Deflate with zlib.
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

# libwebp: the decoder and encoder, the demuxer (a file's chunks, for its ICC
# profile) and the muxer (to add one). Its CMake package is not installed by
# Debian, so the libraries are found by name; the muxer and demuxer use the
# main library, and come before it on the link line.
find_path(TINT_WEBP_INCLUDE_DIR webp/decode.h REQUIRED)
find_library(TINT_WEBP_LIBRARY webp REQUIRED)
find_library(TINT_WEBPDEMUX_LIBRARY webpdemux REQUIRED)
find_library(TINT_WEBPMUX_LIBRARY webpmux REQUIRED)
add_library(tint_webp INTERFACE)
target_include_directories(tint_webp SYSTEM INTERFACE ${TINT_WEBP_INCLUDE_DIR})
target_link_libraries(tint_webp INTERFACE ${TINT_WEBPMUX_LIBRARY} ${TINT_WEBPDEMUX_LIBRARY} ${TINT_WEBP_LIBRARY})
# libwebp's version, for its notice: from the pkg-config file installed
# beside the library (its headers name none).
set(TINT_LIBWEBP_VERSION "")
get_filename_component(webp_libdir ${TINT_WEBP_LIBRARY} DIRECTORY)
if(EXISTS ${webp_libdir}/pkgconfig/libwebp.pc)
  file(STRINGS ${webp_libdir}/pkgconfig/libwebp.pc webp_version REGEX "^Version:")
  string(REGEX REPLACE "^Version:[ \t]*" "" TINT_LIBWEBP_VERSION "${webp_version}")
endif()

# libdeflate, whole-buffer Deflate compression: found by name, as its
# pkg-config file names a library folder where Debian does not put the
# library. Its version, for its notice, from its header.
find_path(TINT_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(TINT_LIBDEFLATE_LIBRARY deflate REQUIRED)
add_library(tint_libdeflate INTERFACE)
target_include_directories(tint_libdeflate SYSTEM INTERFACE ${TINT_LIBDEFLATE_INCLUDE_DIR})
target_link_libraries(tint_libdeflate INTERFACE ${TINT_LIBDEFLATE_LIBRARY})
file(STRINGS ${TINT_LIBDEFLATE_INCLUDE_DIR}/libdeflate.h libdeflate_version
     REGEX "^#define[ \t]+LIBDEFLATE_VERSION_STRING[ \t]+\"[0-9.]+\"")
string(REGEX REPLACE "^#define[ \t]+LIBDEFLATE_VERSION_STRING[ \t]+\"([0-9.]+)\".*" "\\1" TINT_LIBDEFLATE_VERSION
                     "${libdeflate_version}")

add_library(tint_image_libs INTERFACE)
target_link_libraries(tint_image_libs INTERFACE ZLIB::ZLIB PNG::PNG TIFF::TIFF JPEG::JPEG tint_webp tint_libdeflate)
