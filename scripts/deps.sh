#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (run as root);
# with --build only those that building and the bundled example need.
set -euo pipefail
pkgs=(build-essential cmake pkg-config ninja-build g++ libgtest-dev libgmock-dev
      libelf-dev libtclap-dev libzip-dev)
pkgs+=(bison)  # the assembler's statement grammar
pkgs+=(srecord)  # the example reads its image back with srec_info
if [ "${1:-}" != --build ]; then
  pkgs+=(libxml2-utils elfutils binutils zip unzip xxd coreutils strace)
  pkgs+=(clang-16 libclang-rt-16-dev)  # the C compilers' stand-ins check sources with it; the fuzz targets
  pkgs+=(file)  # the burnix layout tests check each executable with file(1)
  pkgs+=(gcc-12-source)  # the torture units parq is run over (83 MB)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
