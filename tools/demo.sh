#!/usr/bin/env bash
# Runs the program against the local demo server, on a fresh Debian 12 machine too.
# The program's preferences, credential entry and log live in build/demo-perfil, in a
# private D-Bus session with its own keyring: the user's real session is not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz="$PWD"

if [ -z "${CORVANA_DEMO:-}" ]; then
    tools/preparar.sh dev Corvana_Ruviroda demo_servidor
    export CORVANA_DEMO=1
    exec dbus-run-session -- "$0" "$@"
fi

perfil="$raiz/build/demo-perfil"
mkdir -p "$perfil"
export XDG_CONFIG_HOME="$perfil/config" XDG_DATA_HOME="$perfil/data"
export XDG_RUNTIME_DIR="$perfil/runtime"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
printf '%s' "demo" | gnome-keyring-daemon --unlock --components=secrets >/dev/null

trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

# Without a display (a server, CI), give the program a virtual one with a tray.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    read -r -t 60 -u "$fd" numero || { echo "Xvfb no arrancó" >&2; exit 1; }
    export DISPLAY=":$numero"
    trayer --edge top --align right --widthtype pixel --width 200 --height 32 >/dev/null 2>&1 &
    echo "Sin pantalla: el programa corre en la pantalla virtual $DISPLAY."
fi

rm -f "$perfil/url"
"$raiz/build/dev/tools/demo_servidor" --puerto 0 --archivo-url "$perfil/url" &
for _ in $(seq 100); do [ -s "$perfil/url" ] && break; sleep 0.1; done
url="$(cat "$perfil/url")"

# The login screen starts out pointing at the demo server.
mkdir -p "$XDG_CONFIG_HOME/Corvana Ruviroda"
printf '[General]\nservidor=%s\n' "$url" > "$XDG_CONFIG_HOME/Corvana Ruviroda/Corvana Ruviroda.conf"

"$raiz/build/dev/host/Corvana_Ruviroda" "$@"
