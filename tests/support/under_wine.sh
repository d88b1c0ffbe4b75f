#!/usr/bin/env bash
# Runs a test executable under Wine (ctest's emulator) and names the exit
# code of one that fails. Wine's own messages are off (WINEDEBUG=-all), so a
# process that ends before its first line would leave nothing to go on.
#   usage: under_wine.sh WINE EXECUTABLE [ARGUMENTS...]
wine=$1
shift
"$wine" "$@"
status=$?
[ "$status" -eq 0 ] || echo "*** $(basename "$1") ended with exit code $status (Wine passes on its low byte only)" >&2
exit "$status"
