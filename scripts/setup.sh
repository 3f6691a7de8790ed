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

# What every build needs (python3: the tests read tintcheck's JSON with its json module).
BUILD_PACKAGES=(g++ cmake make libeigen3-dev liblcms2-dev libgtest-dev python3)

# What the Windows build and its tests under Wine need on top: the MinGW-w64
# compiler, Wine, dpkg-dev for `apt-get source lcms2`, and the locale
# definitions from which a Japanese locale (ANSI code page 932) is made.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 dpkg-dev locales)

# What making and testing the packages needs on top: dpkg-shlibdeps (in
# dpkg-dev) for the .deb's dependencies, man and groff to render the pages,
# unzip to look into the zip.
PACKAGE_PACKAGES=(dpkg-dev man-db groff-base unzip)

# Makes `apt-get source` work: when no source entry is configured, adds one
# (deb-src) for each Debian archive the machine already installs from, in
# /etc/apt/sources.list.d/tint-deb-src.sources, and updates the lists.
ensure_deb_src() {
  apt-get source --print-uris -qq "$1" >/dev/null 2>&1 && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local entries
  entries=$(
    {
      # One-line entries of sources.list files.
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" && $0 ~ /\/debian/ {
               sub(/^deb[ \t]+/, ""); print "Types: deb-src"; print "URIs: " $1; print "Suites: " $2
               comps = ""; for (i = 3; i <= NF; i++) comps = comps (i > 3 ? " " : "") $i
               print "Components: " comps; print "" }'
      # deb822 stanzas: the same stanza with the source type.
      for f in /etc/apt/sources.list.d/*.sources; do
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
    echo "No Debian archive found in the apt sources to add a deb-src entry for." >&2
    return 1
  fi
  echo "Adding deb-src entries for the configured Debian archives" >&2
  printf '%s\n' "$entries" | $sudo tee /etc/apt/sources.list.d/tint-deb-src.sources >/dev/null
  $sudo apt-get update -qq
}
