#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (run as root).
set -euo pipefail
pkgs=(build-essential cmake pkg-config ninja-build g++ libgtest-dev libgmock-dev
      libelf-dev libtclap-dev libzip-dev
      srecord libxml2-utils elfutils binutils zip unzip xxd coreutils
      clang-16 libclang-rt-16-dev strace)
pkgs+=(file)  # the burnix layout tests check each executable with file(1)
pkgs+=(bison)  # the assembler's statement grammar
pkgs+=(gcc-12-source)  # the torture units parq is run over (83 MB)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
