#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs (only the missing ones) and
# configures + builds the given CMake preset. Usage: tools/preparar.sh <preset> [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."

paquetes=(
    g++ cmake ninja-build ccache pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-websockets-dev libxkbcommon-dev libgl-dev
    libx11-dev libxcb1-dev libfontconfig-dev
    qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev zlib1g-dev
    xvfb xauth trayer xdotool x11-utils
    sway qt6-wayland foot grim libwayland-dev wayland-protocols
    dbus-daemon gnome-keyring libsecret-tools at-spi2-core tinyproxy
    libbenchmark-dev appstream dpkg-dev file desktop-file-utils lintian icnsutils
    nginx openssl
)
faltan=()
for p in "${paquetes[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltan+=("$p")
done
if ((${#faltan[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Instalando: ${faltan[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${faltan[@]}"
fi

preset="${1:-dev}"
shift || true
cmake --preset "$preset" >/dev/null
if (($#)); then
    cmake --build --preset "$preset" --target "$@"
else
    cmake --build --preset "$preset"
fi
