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

# What every build needs.
BUILD_PACKAGES=(g++ cmake make libeigen3-dev liblcms2-dev libgtest-dev)
