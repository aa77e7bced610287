#!/bin/sh
# The Windows build's emulator: runs a program under wine64 in the prefix
# WINEPREFIX, quiet (WINEDEBUG=-all) and with no prompt to install Mono or
# Gecko. The program's output goes through files of its own: the processes
# wine starts beside it (its server and services) inherit the program's
# output and hold it open for seconds after the program ends, and a caller
# reading that output to its end (CMake's execute_process) would wait for
# them too.
#   WINE64=wine64 WINEPREFIX=folder wine-run.sh PROGRAM ARGS...
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
out=$(mktemp) || exit 1
err=$(mktemp) || { rm -f "$out"; exit 1; }
trap 'rm -f "$out" "$err"' EXIT
trap 'exit 143' TERM INT
"$WINE64" "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit $status
