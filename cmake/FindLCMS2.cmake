# Finds Little CMS 2, whose Debian package (liblcms2-dev) ships a pkg-config
# file but no CMake package. Defines LCMS2_FOUND, LCMS2_VERSION and the
# imported target LCMS2::LCMS2.
find_path(LCMS2_INCLUDE_DIR NAMES lcms2.h)
find_library(LCMS2_LIBRARY NAMES lcms2 liblcms2)

if(LCMS2_INCLUDE_DIR AND EXISTS "${LCMS2_INCLUDE_DIR}/lcms2.h")
  # LCMS_VERSION is major·1000 + minor·10, 2140 for 2.14.
  file(STRINGS "${LCMS2_INCLUDE_DIR}/lcms2.h" _lcms2_version_line REGEX "^#define[ \t]+LCMS_VERSION[ \t]+[0-9]+")
  string(REGEX REPLACE "^#define[ \t]+LCMS_VERSION[ \t]+([0-9]+).*" "\\1" _lcms2_version "${_lcms2_version_line}")
  if(_lcms2_version MATCHES "^[0-9]+$")
    math(EXPR _lcms2_major "${_lcms2_version} / 1000")
    math(EXPR _lcms2_minor "(${_lcms2_version} % 1000) / 10")
    set(LCMS2_VERSION "${_lcms2_major}.${_lcms2_minor}")
  endif()
  unset(_lcms2_version_line)
  unset(_lcms2_version)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LCMS2 REQUIRED_VARS LCMS2_LIBRARY LCMS2_INCLUDE_DIR VERSION_VAR LCMS2_VERSION)

if(LCMS2_FOUND AND NOT TARGET LCMS2::LCMS2)
  add_library(LCMS2::LCMS2 UNKNOWN IMPORTED)
  set_target_properties(LCMS2::LCMS2 PROPERTIES
    IMPORTED_LOCATION "${LCMS2_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LCMS2_INCLUDE_DIR}")
endif()
mark_as_advanced(LCMS2_INCLUDE_DIR LCMS2_LIBRARY)
