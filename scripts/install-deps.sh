#!/usr/bin/env bash
# Installs with apt-get whatever the build and the tests need and is missing.
set -euo pipefail

packages=(build-essential cmake ninja-build clang lld libclang-rt-14-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          libssl-dev zlib1g-dev libxml2-dev gettext python3 python3-dev python3.11-dev
          libtinyxml-dev bison flex tar passwd util-linux locales libcrypt1 tzdata
          strace openjdk-17-jdk-headless libldap-dev libacl1-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
