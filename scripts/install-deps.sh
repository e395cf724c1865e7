#!/usr/bin/env bash
# Installs every build, test and benchmark dependency from Debian 12's packages.
# Idempotent: when everything is present it returns without touching apt.
set -euo pipefail

packages=(
  build-essential clang libclang-rt-14-dev cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev
  libqt6sql6-sqlite libqt6opengl6-dev libxcb1-dev
  qml6-module-qtquick qml6-module-qtqml-workerscript qml6-module-qtquick-window qml6-module-qttest
  qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml-qt6 qml6-module-qtqml
  protobuf-compiler libprotobuf-dev
  libzxing-dev
  libzip-dev zipcmp zipmerge ziptool zlib1g-dev
  libsqlite3-dev libssl-dev
  dbus dbus-x11
  libbenchmark-dev
  zip unzip gzip zbar-tools
  tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
