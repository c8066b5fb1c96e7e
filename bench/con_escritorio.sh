#!/usr/bin/env bash
# Runs a command as on a desktop session: a private D-Bus session bus with an unlocked
# gnome-keyring (the Secret Service the program reads its stored session from before
# its first screen) and an Xvfb display. Without a session bus the credential store
# fails at once and the start-up benchmark measures a start no desktop has; with this
# it measures the usual one. For example:
#   unshare -n sh -c 'ip link set lo up && bench/con_escritorio.sh build/bench/bench/bench_arranque 9'
set -euo pipefail
if [ -z "${CORVANA_CON_ESCRITORIO:-}" ]; then
    export CORVANA_CON_ESCRITORIO=1
    exec dbus-run-session -- "$0" "$@"
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
HOME="$tmp" sh -c 'printf %s pruebas | gnome-keyring-daemon --unlock --components=secrets >/dev/null'
xvfb-run -a "$@"
