#!/usr/bin/env bash
# Installs, with apt-get, whichever of the named Debian packages are missing.
# Sourced by the other scripts; usage: ensure_packages NAME...
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# What every build needs: the compiler and CMake, Eigen, Little CMS, the
# image-format libraries (libpng, libtiff, libjpeg-turbo as libjpeg, libwebp,
# zlib under libpng and libtiff), libdeflate (the TIFF outputs' compression),
# GoogleTest, and python3 (the tests read tintcheck's JSON with its json
# module).
BUILD_PACKAGES=(g++ cmake make libeigen3-dev liblcms2-dev libpng-dev libtiff-dev libjpeg-dev libwebp-dev zlib1g-dev
  libdeflate-dev libgtest-dev python3)

# What the tests use when it is there (and skip cleanly when not): real ICC
# profiles, in /usr/share/color/icc/; groff, which renders the manual pages;
# ffmpeg, a decoder of WebP files of its own, to read back the WebP files the
# programs write, and the program that applies tintexport's .cube (its lut3d
# filter); Little CMS's tificc, which applies tintexport's device link;
# librsvg's rsvg-convert, which draws tintplot's SVG chart, and xmllint with
# the SVG 1.1 DTD (w3c-sgml-lib), which check it; real photographs of green
# things (foliage, grass, leaves), wallpapers in /usr/share/backgrounds/, in
# which no spoilt green mask may be found; ExifTool, to read back the
# metadata tintapply carries.
TEST_PACKAGES=(icc-profiles-free groff-base ffmpeg liblcms2-utils librsvg2-bin libxml2-utils w3c-sgml-lib
  mate-backgrounds lomiri-wallpapers-16.04 libimage-exiftool-perl)

# What the Windows build and its tests under Wine need on top: the MinGW-w64
# compiler, Wine, dpkg-dev for `apt-get source` (the libraries built for
# Windows from Debian's sources), NASM for libjpeg-turbo's SIMD code, and the
# locale definitions from which a Japanese locale (ANSI code page 932) is made.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 dpkg-dev nasm locales)

# What making and testing the packages needs on top: dpkg-shlibdeps (in
# dpkg-dev) for the .deb's dependencies, man and groff to render the pages,
# unzip to look into the zip.
PACKAGE_PACKAGES=(dpkg-dev man-db groff-base unzip lintian python3-debian)

# Debian source packages, fetched without changing the system: apt runs with a
# state of its own under STATE (a folder of the build): its own source list,
# with a deb-src entry for each Debian archive the machine installs from, its
# own package lists and cache. The rest of the system's apt configuration
# (proxies, keyrings) applies, but not its update hooks, which would refresh
# system-wide caches.
#
#   debian_source STATE DIR PACKAGE
#
# unpacks into DIR (emptied first) Debian's source of the installed version of
# the binary package PACKAGE, so that a library built from it is the one the
# Linux build links, and prints the source tree's path. When the archive no
# longer serves that version's source, the newest one it serves of the same
# upstream version is taken, and said so.
debian_source() {
  local state=$1 dir=$2 package=$3 source version
  read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$package" 2>/dev/null) || true
  if [ -z "${version:-}" ]; then
    echo "$package is not installed; its source version cannot be told" >&2
    return 1
  fi
  private_apt_state "$state" || return 1
  rm -rf "$dir" && mkdir -p "$dir"
  # The lists may be older than the installed package: fetched again once.
  if ! fetch_debian_source "$state" "$dir" "$source=$version"; then
    apt-get -c "$state/apt.conf" update -qq >&2 || return 1
    if ! fetch_debian_source "$state" "$dir" "$source=$version"; then
      local other found=""
      # Debian revisions of one upstream version, newest first.
      for other in $(apt-cache -c "$state/apt.conf" showsrc "$source" 2>/dev/null |
        awk -v up="${version%-*}" '$1 == "Version:" && substr($2, 1, length(up) + 1) == up "-" { print $2 }' |
        sort -u -r -V); do
        [ "$other" = "$version" ] && continue
        if fetch_debian_source "$state" "$dir" "$source=$other"; then
          echo "The archive does not serve Debian's source of $source $version, the version of $package installed;" \
            "using $other, of the same upstream version" >&2
          found=1
          break
        fi
      done
      if [ -z "$found" ]; then
        echo "Debian's source of $source $version (the version of $package installed) cannot be fetched:" >&2
        cat "$dir.log" >&2
        return 1
      fi
    fi
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

# apt-get source SOURCE=VERSION into DIR with the private state; apt's and
# dpkg-source's words go to DIR.log.
fetch_debian_source() {
  local state=$1 dir=$2 what=$3
  rm -rf "${dir:?}"/* && (cd "$dir" && apt-get -c "$state/apt.conf" source -qq "$what") >"$dir.log" 2>&1
}

# Makes the private apt state under STATE once (configuration, source list,
# lists fetched).
private_apt_state() {
  local state=$1
  [ -f "$state/apt.conf" ] && return 0
  rm -rf "$state" && mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources.list.d"
  deb_src_entries >"$state/sources.list.d/debian-src.sources" || return 1
  # Downloads run as the user who runs this (apt's own _apt user could not
  # write into the build folder).
  cat >"$state/apt.conf.new" <<EOF
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
Dir::Etc::SourceList "$state/sources.list";
Dir::Etc::SourceParts "$state/sources.list.d";
Dir::State::Lists "$state/lists";
Dir::Cache "$state/cache";
APT::Sandbox::User "$(id -un)";
EOF
  apt-get -c "$state/apt.conf.new" update -qq >&2 || return 1
  mv "$state/apt.conf.new" "$state/apt.conf"
}

# A deb-src stanza (deb822) for each Debian archive that the system's apt
# sources install from, one-line (.list) and deb822 (.sources) entries alike.
deb_src_entries() {
  local list parts
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  local entries
  entries=$(
    {
      # One-line entries: deb [options] URI suite component...
      cat "$list" "$parts"*.list 2>/dev/null |
        awk '$1 == "deb" {
               i = 2; opts = ""
               if ($2 ~ /^\[/) { while (i <= NF) { opts = opts " " $i; if ($(i++) ~ /\]$/) break } }
               if ($i !~ /\/debian/) next
               print "Types: deb-src"; print "URIs: " $i; print "Suites: " $(i + 1)
               comps = ""; for (j = i + 2; j <= NF; j++) comps = comps (j > i + 2 ? " " : "") $j
               print "Components: " comps
               if (match(opts, /signed-by=[^] ]+/)) print "Signed-By: " substr(opts, RSTART + 10, RLENGTH - 10)
               print "" }'
      # deb822 stanzas: the same stanza with the source type.
      for f in "$parts"*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
             { keep = 0; out = ""
               for (i = 1; i <= NF; i++) {
                 line = $i
                 if (line ~ /^#/) continue
                 if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) keep++; line = "Types: deb-src" }
                 if (line ~ /^URIs:/ && line ~ /\/debian/) keep++
                 if (line ~ /^Enabled:[ \t]*no/) keep = -9
                 out = out line "\n"
               }
               if (keep == 2) printf "%s\n", out }' "$f"
      done
    }
  )
  if [ -z "$entries" ]; then
    echo "No Debian archive found in the apt sources to fetch source packages from." >&2
    return 1
  fi
  printf '%s\n' "$entries"
}
