# The packages. On Windows, a zip of the programs with the README, the pages
# of docs/, the manual pages as text, the licence and the third-party notices
# (cpack -G ZIP). On Linux, a Debian package of the programs, their manual
# pages and documentation (cpack -G DEB), made from a build folder of its own
# configured with TINT_DEBIAN_PACKAGE and the distribution's compiler flags.
# scripts/package.sh makes both under dist/.
include(GNUInstallDirs)

# Debian's archive already has a package named tint (a game, at a version dpkg
# ranks above ours), so the packages are named tintcal; the programs keep their
# names.
set(TINT_PACKAGE_NAME tintcal)
set(TINT_PROGRAMS tintfit tintplot tintapply tintcheck tintexport)

# What the programs carry of other projects, each named by its file in
# packaging/notices/ (the library's copyright, licence and source, one file
# each). A library the programs start to link is added to TINT_LINKED: on Linux
# it is a shared library, named in the package's copyright file (and its
# package found in the dependencies); on Windows it is linked in, and its
# notice goes into the zip.
set(TINT_COMPILED_IN eigen)        # from headers, into every build
# Shared on Linux, static on Windows: Little CMS (tintcheck, tintexport), and the image
# format libraries with zlib under libpng and libtiff, and libdeflate
# (cmake/imagelibs.cmake).
set(TINT_LINKED little-cms libpng libtiff libjpeg-turbo libwebp zlib libdeflate)
set(TINT_WINDOWS_RUNTIME mingw-w64-runtime winpthreads gcc-runtime) # static on Windows

# The documentation every package carries besides the README: the pages of
# docs/ and the pictures they show.
file(GLOB TINT_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB TINT_DOC_PICTURES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.png)

set(TINT_NOTICES_DIR ${PROJECT_SOURCE_DIR}/packaging/notices)
foreach(notice IN LISTS TINT_COMPILED_IN TINT_LINKED TINT_WINDOWS_RUNTIME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TINT_NOTICES_DIR}/${notice})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# The value of FIELD in a deb822 paragraph, continuation lines unfolded into
# lines of their own (the leading blank removed); empty when absent.
function(tint_field paragraph field out)
  set(value "")
  if(paragraph MATCHES "(^|\n)${field}:[ \t]*([^\n]*(\n[ \t][^\n]*)*)")
    string(REGEX REPLACE "\n[ \t]" "\n" value "${CMAKE_MATCH_2}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Reads packaging/notices/NAME into <prefix>_NAME, _VERSION, _SOURCE,
# _DEBIAN_PACKAGE, _COPYRIGHT, _LICENSE, _COMMENT, _TEXT and _TITLE (the name
# and the version). The file is a deb822 paragraph, a blank line, and the
# licence text as the library's project gives it; @VARIABLE@ in the paragraph
# is replaced (a version the build found).
function(tint_read_notice name prefix)
  file(READ ${TINT_NOTICES_DIR}/${name} content)
  string(FIND "${content}" "\n\n" split)
  if(split LESS 0)
    message(FATAL_ERROR "packaging/notices/${name}: no blank line after the paragraph of fields")
  endif()
  string(SUBSTRING "${content}" 0 ${split} paragraph)
  math(EXPR split "${split} + 2")
  string(SUBSTRING "${content}" ${split} -1 text)
  string(CONFIGURE "${paragraph}" paragraph @ONLY)
  foreach(field Name Version Source Debian-Package Copyright License Comment)
    string(TOUPPER "${field}" key)
    string(REPLACE "-" "_" key "${key}")
    tint_field("${paragraph}" ${field} value)
    set(${prefix}_${key} "${value}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_TEXT "${text}" PARENT_SCOPE)
  tint_field("${paragraph}" Name title)
  tint_field("${paragraph}" Version version)
  if(title STREQUAL "")
    message(FATAL_ERROR "packaging/notices/${name} has no Name")
  elseif(NOT version STREQUAL "")
    string(APPEND title " ${version}")
  endif()
  set(${prefix}_TITLE "${title}" PARENT_SCOPE)
endfunction()

# TEXT as the continuation lines of a deb822 field: each line after the first
# indented by a blank, empty lines written " .".
function(tint_fold text out)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  while(text MATCHES "\n \n")
    string(REPLACE "\n \n" "\n .\n" text "${text}")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The project's own copyright holder line and licence text, from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE TINT_LICENSE)
if(NOT TINT_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]*)\n+(.*)$")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line")
endif()
set(TINT_COPYRIGHT "${CMAKE_MATCH_1}")
set(TINT_LICENSE_TEXT "${CMAKE_MATCH_2}")

if(WIN32)
  # ---- Windows: version resources and the zip -----------------------------
  # Each program gets a version resource: the version of project(), and the
  # one-line description of its manual page. It is stripped as it is linked
  # (strip run afterwards would write the time into its header), so the zip
  # holds the very .exe files that the tests ran.
  enable_language(RC)
  foreach(program IN LISTS TINT_PROGRAMS)
    target_link_options(${program} PRIVATE -s)
    file(STRINGS ${PROJECT_SOURCE_DIR}/man/${program}.1.in name_line REGEX "^${program} \\\\- ")
    string(REGEX REPLACE "^${program} \\\\- " "" TINT_PROGRAM_DESCRIPTION "${name_line}")
    string(REPLACE "\"" "\"\"" TINT_PROGRAM_DESCRIPTION "${TINT_PROGRAM_DESCRIPTION}")
    set(TINT_PROGRAM ${program})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in ${PROJECT_BINARY_DIR}/packaging/${program}.rc @ONLY)
    target_sources(${program} PRIVATE ${PROJECT_BINARY_DIR}/packaging/${program}.rc)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/packaging/version.rc.in)

  # The MinGW-w64 version, for its notices.
  find_file(TINT_MINGW_MAC_H _mingw_mac.h REQUIRED)
  file(STRINGS ${TINT_MINGW_MAC_H} mingw_version REGEX "^#define __MINGW64_VERSION_(MAJOR|MINOR|BUGFIX) ")
  string(REGEX REPLACE "#define __MINGW64_VERSION_[A-Z]+ ([0-9]+)" "\\1" mingw_version "${mingw_version}")
  string(REPLACE ";" "." TINT_MINGW_VERSION "${mingw_version}")

  # THIRD-PARTY-NOTICES.txt: a list of what is linked into the programs, then
  # each one's notice and licence text as its project gives them.
  set(rule "------------------------------------------------------------------------------")
  set(summary "")
  set(sections "")
  foreach(notice IN LISTS TINT_COMPILED_IN TINT_LINKED TINT_WINDOWS_RUNTIME)
    tint_read_notice(${notice} n)
    string(APPEND summary "  ${n_TITLE} (${n_LICENSE})\n")
    string(REPLACE "\n" "\n           " copyright "${n_COPYRIGHT}")
    string(APPEND sections "${rule}\n${n_TITLE}\n\nSource:    ${n_SOURCE}\nCopyright: ${copyright}\nLicence:   ${n_LICENSE}\n")
    if(n_COMMENT)
      string(APPEND sections "\n${n_COMMENT}\n")
    endif()
    string(APPEND sections "\n${n_TEXT}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
"Third-party notices of tint ${PROJECT_VERSION} for Windows

tintfit.exe, tintplot.exe, tintapply.exe, tintcheck.exe and tintexport.exe
are tint, copyright ${TINT_COPYRIGHT}, under the MIT licence in LICENSE.
They also carry code of the projects below, linked into them or compiled in
from their headers. Their notices and licences follow, as the licences ask.

${summary}
${sections}")

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)
  install(FILES ${TINT_DOC_PAGES} ${TINT_DOC_PICTURES} DESTINATION docs)

  # The manual pages as UTF-8 text: man/CMakeLists.txt.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${TINT_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  option(TINT_DEBIAN_PACKAGE "Install as the Debian package lays its files out, and configure cpack for it" OFF)
  if(NOT TINT_DEBIAN_PACKAGE)
    # A plain install (cmake --install): the programs, their manual pages and
    # the README, docs/ and licence. The packages are made by scripts/package.sh.
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${TINT_DOC_PAGES} ${TINT_DOC_PICTURES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
    return()
  endif()

  # ---- Debian: changelog, copyright, documentation, the .deb --------------
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${TINT_PACKAGE_NAME})
  set(out ${PROJECT_BINARY_DIR}/packaging)

  # packaging/changelog: its latest entry names the package version, which
  # must be project()'s, and is signed by the package's maintainer.
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(READ ${changelog} entry)
  if(NOT entry MATCHES "^([a-z0-9.+-]+) \\(([^)]+)\\)")
    message(FATAL_ERROR "packaging/changelog does not start with an entry 'NAME (VERSION) ...'")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL TINT_PACKAGE_NAME OR NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's latest entry is ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}; "
                        "the package is ${TINT_PACKAGE_NAME} ${PROJECT_VERSION}: add an entry for it")
  endif()
  if(NOT entry MATCHES "\n -- ([^\n]+>)  [^\n]+")
    message(FATAL_ERROR "packaging/changelog's latest entry has no ' -- NAME <ADDRESS>  DATE' line")
  endif()
  set(TINT_MAINTAINER "${CMAKE_MATCH_1}")

  # The copyright file, in Debian's machine-readable format. The programs are
  # this source and what TINT_COMPILED_IN names; the shared libraries they use
  # (zlib through libpng and libtiff) come with their own copyright files, and
  # are named.
  set(whole_copyright "${TINT_COPYRIGHT}")
  set(whole_license "Expat")
  tint_fold("${TINT_LICENSE_TEXT}" text)
  set(licenses "License: Expat\n ${text}\n")
  set(comment "Debian's archive already has a package named tint (a game), so
this package is named ${TINT_PACKAGE_NAME}; the programs keep their names.

The programs are built from this source and have code from:")
  foreach(notice IN LISTS TINT_COMPILED_IN)
    tint_read_notice(${notice} n)
    string(APPEND comment "\n  ${n_TITLE} (${n_LICENSE}),\n    source: ${n_SOURCE}")
    string(APPEND whole_copyright "\n${n_COPYRIGHT}")
    string(APPEND whole_license " and ${n_LICENSE}")
    # Debian's common licences are referred to, others given in full.
    if(EXISTS /usr/share/common-licenses/${n_LICENSE})
      set(text "On Debian systems, the full text of this licence is in\n/usr/share/common-licenses/${n_LICENSE}.")
    else()
      set(text "${n_TEXT}")
    endif()
    tint_fold("${text}" text)
    string(APPEND licenses "\nLicense: ${n_LICENSE}\n ${text}\n")
  endforeach()
  string(APPEND comment "\n\nThey use these shared libraries, each with its copyright file in\n/usr/share/doc/PACKAGE:")
  foreach(notice IN LISTS TINT_LINKED)
    tint_read_notice(${notice} n)
    # A library in several packages (libwebp's) names each on a line.
    string(REPLACE " " ";" packages "${n_DEBIAN_PACKAGE}")
    foreach(package IN LISTS packages)
      string(APPEND comment "\n  ${n_TITLE} (${n_LICENSE}), package ${package}")
    endforeach()
  endforeach()
  string(APPEND comment "\nand the C and C++ runtime libraries.")
  tint_fold("${comment}" comment)
  tint_fold("${whole_copyright}" whole_copyright)
  file(WRITE ${out}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tint
Upstream-Contact: ${TINT_MAINTAINER}
Comment: ${comment}
Copyright: ${whole_copyright}
License: ${whole_license}

Files: *
Copyright: ${TINT_COPYRIGHT}
License: Expat

${licenses}")

  # The README, the pages of docs/ and the changelog compressed, as Debian
  # keeps documentation (the pictures as they are); docs/ keeps its name, so
  # that the README's links lead to the compressed pages' names but for .gz.
  find_program(TINT_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${out}/README.md.gz ${out}/changelog.gz
                     COMMAND ${TINT_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/README.md > ${out}/README.md.gz
                     COMMAND ${TINT_GZIP} -9 -n -c ${changelog} > ${out}/changelog.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${changelog} VERBATIM)
  set(compressed_pages "")
  foreach(page IN LISTS TINT_DOC_PAGES)
    get_filename_component(name ${page} NAME)
    add_custom_command(OUTPUT ${out}/docs/${name}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/docs
                       COMMAND ${TINT_GZIP} -9 -n -c ${page} > ${out}/docs/${name}.gz
                       DEPENDS ${page} VERBATIM)
    list(APPEND compressed_pages ${out}/docs/${name}.gz)
  endforeach()
  add_custom_target(debian_docs ALL DEPENDS ${out}/README.md.gz ${out}/changelog.gz ${compressed_pages})
  install(FILES ${out}/copyright ${out}/README.md.gz ${out}/changelog.gz DESTINATION ${docdir})
  install(FILES ${compressed_pages} ${TINT_DOC_PICTURES} DESTINATION ${docdir}/docs)

  # Stripped as Debian strips programs: no symbols, and neither the compiler's
  # .comment nor a .note section.
  set(installed "")
  foreach(program IN LISTS TINT_PROGRAMS)
    string(APPEND installed " \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"")
  endforeach()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note ${installed}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TINT_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link (the C and C++ runtimes, Little CMS for
  # tintcheck and tintexport, libpng, libtiff, libjpeg-turbo, libwebp, zlib
  # and libdeflate) become the package's dependencies, as dpkg-shlibdeps
  # finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  # The description names the image formats as their table does: the build
  # writes the table's sentences (man/formats_text), and cpack puts them in
  # when it packs.
  file(WRITE ${out}/cpack-formats.cmake "include(\"${TINT_FORMATS_TEXT}\")
string(CONFIGURE \"\${CPACK_PACKAGE_DESCRIPTION}\" CPACK_PACKAGE_DESCRIPTION @ONLY)\n")
  set(CPACK_PROJECT_CONFIG_FILE ${out}/cpack-formats.cmake)
endif()

set(CPACK_PACKAGE_NAME ${TINT_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "the tint developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colour calibration of images from the command line")
set(CPACK_PACKAGE_DESCRIPTION
    "tintfit fits a polynomial colour model that maps an object image's colours\n\
onto a reference image's, tintplot draws the model's curves, tintapply\n\
corrects images with it and tintcheck reports the colour differences\n\
(CIEDE2000) before and after the correction, with a map of the errors.\n\
tintexport writes the model as a 3D LUT (.cube) or an ICC device link for\n\
other programs to apply.\n\
The images are @TINT_FORMAT_NAMES@ files, of 8 or 16 bits in\n\
@TINT_SIXTEEN_BIT_FORMATS@.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
