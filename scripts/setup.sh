#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# and only those that are missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config lld
  # libraries
  zlib1g-dev qt6-base-dev libxcb1-dev libsdl2-dev liblodepng-dev libjpeg62-turbo-dev
  nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev
  # built-in ROM
  opense-basic
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev pasmo zmakebas
  libjpeg-turbo-progs python3 python3-pyftpdlib xvfb xauth x11-apps x11-utils
  # a platform theme with file dialogs of its own (the save dialogs must not use them)
  qt6-gtk-platformtheme
  # a window manager for the window tests under Xvfb (maximise, restore), and
  # xdotool to drive the real program there by hand
  openbox xdotool
  # fonts for the program's own drawing (labels, reset button, debug panel)
  fonts-dejavu-core
  # the second compiler the libraries are checked with; desktop integration tools
  clang libglib2.0-bin shared-mime-info desktop-file-utils
)

# One query for the whole list: a second start should not wait on dpkg.
declare -A installed=()
while read -r name state; do
  [[ "$state" == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=()
  ((EUID == 0)) || SUDO=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi
