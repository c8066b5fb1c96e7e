#!/usr/bin/env bash
# Builds and runs the whole test suite on a fresh Debian 12 machine, display or not:
# a private D-Bus session with an unlocked gnome-keyring (the real Secret Service),
# an Xvfb display with a system tray (trayer) for the tests that need real windows.
# Extra arguments go to ctest (for example: -R api_client). CORVANA_PRESET=asan runs
# the suite under AddressSanitizer and UndefinedBehaviorSanitizer; several presets
# ("dev asan") are built and run one after the other, and the run fails if any fails.
# CORVANA_FORMATO=1 also checks that every C++ source is clang-formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz="$PWD"
presets="${CORVANA_PRESET:-dev}"

if [ -z "${CORVANA_ENTORNO_PRUEBAS:-}" ]; then
    for preset in $presets; do
        tools/preparar.sh "$preset"
    done
    if [ "${CORVANA_FORMATO:-}" = 1 ]; then
        find src host tests tools bench fuzz -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) \
            -print0 | xargs -0 clang-format --dry-run --Werror ||
            { echo "Formato: aplicar clang-format -i a los archivos señalados." >&2; exit 1; }
    fi
    export CORVANA_ENTORNO_PRUEBAS=1
    exec dbus-run-session -- "$0" "$@"
fi

# From here on we run inside the private D-Bus session.
tmp="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
# The package test compiles too: it keeps the machine's compiler cache.
if command -v ccache >/dev/null; then export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"; fi
export HOME="$tmp/home"
mkdir -p "$HOME"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"

printf '%s' "pruebas" | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# A display with a tray for the end-to-end tests; the others run offscreen.
# Xvfb picks a free display number and writes it once it accepts clients.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
read -r -t 60 -u "$fd" numero || { echo "Xvfb no arrancó:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$numero"
trayer --edge top --align right --widthtype pixel --width 200 --height 32 >/dev/null 2>&1 &

# Under the sanitizers a leak or undefined behaviour fails the test that shows it.
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$raiz/tests/support/fugas_conocidas.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The single-instance port lies in Linux's range of ephemeral ports: a client
# connection of an earlier test may hold it as its local port for a while, and the
# program then takes it for another copy. As root, keep it out of that range, beside
# whatever ports the machine already keeps out.
if [ "$(id -u)" -eq 0 ]; then
    reservados="$(sysctl -n net.ipv4.ip_local_reserved_ports 2>/dev/null || true)"
    sysctl -qw net.ipv4.ip_local_reserved_ports="${reservados:+$reservados,}47632" 2>/dev/null || true
fi

fallidos=()
for preset in $presets; do
    limite=300
    [ "$preset" = asan ] && limite=600
    echo "== Pruebas: $preset"
    # tools/orden_pruebas.sh: each suite's functions in reverse order instead.
    if [ -n "${CORVANA_ORDEN_INVERSO:-}" ]; then
        tools/orden_pruebas.sh --en-entorno "$raiz/build/$preset" "$@" || fallidos+=("$preset")
        continue
    fi
    (cd "$raiz/build/$preset" && ctest --output-on-failure -j2 --timeout "$limite" "$@") \
        || fallidos+=("$preset")
done
if ((${#fallidos[@]})); then
    echo "Fallaron las pruebas de: ${fallidos[*]}" >&2
    exit 1
fi
