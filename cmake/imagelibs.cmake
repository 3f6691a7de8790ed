# The image format libraries, as one target: libpng, libtiff and libjpeg
# (libjpeg-turbo on Debian), with zlib under libpng. tint_image links it.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
add_library(tint_image_libs INTERFACE)
target_link_libraries(tint_image_libs INTERFACE PNG::PNG TIFF::TIFF JPEG::JPEG ZLIB::ZLIB)
