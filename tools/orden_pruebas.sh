#!/usr/bin/env bash
# Runs every Qt Test suite of the test run with its test functions in reverse order, to
# show tests that pass only because an earlier one left something behind (or fail
# only because of it). Qt Test runs the functions in the order given on the command
# line, so each suite gets its own function list (-functions) backwards.
#
# Same environment as tools/pruebas.sh (it builds the preset, then gives the private
# D-Bus session, gnome-keyring and the Xvfb display with a tray), and the same
# arguments: CORVANA_PRESET picks the presets, extra arguments go to ctest to choose
# the suites (for example: -R sesion). Suites registered with arguments of their own
# (one function under other settings) are left out: their order is fixed, and so are
# tests that are not Qt Test programs; what such a test prepares for a suite (the
# package that paquete_construir builds) must exist already. Suites that
# bind the machine-wide port 47632 should run in a private network namespace, as with
# tools/pruebas.sh:  unshare -n sh -c 'ip link set lo up && tools/orden_pruebas.sh'
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--en-entorno" ]; then
    # tools/pruebas.sh sets up the environment, then calls back here for each preset.
    export CORVANA_ORDEN_INVERSO=1
    exec tools/pruebas.sh "$@"
fi

# From here on: inside the environment of tools/pruebas.sh, in one build folder.
carpeta="$2"
shift 2
limite=600

# One suite: the test's environment and folder as ctest gives them, the functions
# reversed. Prints the run's output only when it fails.
correr() {
    local nombre="$1" programa="$2" directorio="$3"
    shift 3
    local funciones=()
    mapfile -t funciones < <(cd "$directorio" && env "$@" "$programa" -functions | sed 's/()$//')
    if ((${#funciones[@]} == 0)); then
        echo "?? $nombre: no se pudieron listar sus funciones" >&2
        return 1
    fi
    local inverso=()
    for ((i = ${#funciones[@]} - 1; i >= 0; i--)); do
        inverso+=("${funciones[i]}")
    done
    local salida
    if salida="$(cd "$directorio" && env "$@" timeout "$limite" "$programa" "${inverso[@]}" 2>&1)"; then
        echo "ok $nombre (${#inverso[@]} funciones, en orden inverso)"
    else
        echo "FALLA $nombre (en orden inverso):"
        printf '%s\n' "$salida" | grep -E '^(FAIL!|XPASS|QFATAL|   Actual|   Expected|   Loc|Totals)' \
            || printf '%s\n' "$salida" | tail -n 40
        return 1
    fi
}

# ctest's verbose listing gives, per test, its command, folder and environment:
#   "6: Test command: /…/tst_models"
#   "6: Working Directory: /…/tests"
#   "6: Environment variables: " then "6:  NAME=value" lines
#   "  Test  #6: models"
fallidas=()
comando="" directorio="" entorno=()
while IFS= read -r linea; do
    case "$linea" in
    [0-9]*": Test command: "*)
        comando="${linea#*: Test command: }"
        directorio="" entorno=()
        ;;
    [0-9]*": Working Directory: "*)
        directorio="${linea#*: Working Directory: }"
        ;;
    [0-9]*":  "*=*)
        entorno+=("${linea#*:  }")
        ;;
    *"Test"*"#"*": "*)
        nombre="${linea##*: }"
        # Only suites run as the bare program tst_<name>.
        if [[ "$comando" != *" "* && "$(basename "$comando")" == tst_* ]]; then
            correr "$nombre" "$comando" "${directorio:-$carpeta}" "${entorno[@]}" \
                || fallidas+=("$nombre")
        fi
        comando=""
        ;;
    esac
done < <(cd "$carpeta" && ctest -N -V "$@")

if ((${#fallidas[@]})); then
    echo "Fallan en orden inverso: ${fallidas[*]}" >&2
    exit 1
fi
