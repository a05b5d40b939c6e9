#!/usr/bin/env bash
# A game that keeps an INI file and registry values, run twice: the second
# run reads what the first wrote. The per-user store lives under
# XDG_DATA_HOME; the INI file, like the shipped one, in the game's folder.
. "$(dirname "$0")/../support/game_test.sh"
GAME=$(realpath "$3")
"$KXPACK" build "$GAME" -o "$work/keepsake.kx" || { echo "FAIL build"; exit 1; }
export XDG_DATA_HOME="$work/data"
run() { (cd / && "$KXRUN" --headless "$work/keepsake.kx" >"$work/out" 2>"$work/err"); }
run
expect "first run exits 0" 0 $?
expect "first run finds nothing kept" "level 3
runs 0 name  best 0" "$(cat "$work/out")"
expect "first run: no warnings" "" "$(cat "$work/err")"
expect "the INI file is in the game's folder" "[Game]
Runs=1" "$(tr -d '\r' <"$work/Progress.ini")"
expect "the store is under XDG_DATA_HOME" yes "$([ -f "$work/data/kxrun/registry.db" ] && echo yes)"
run
expect "second run exits 0" 0 $?
expect "second run reads what the first wrote" "level 3
runs 1 name Ann best 100" "$(cat "$work/out")"
expect "second run: no warnings" "" "$(cat "$work/err")"

# The same game in a folder it cannot write: the shipped file is still read,
# and what it writes lands in its writable folder under XDG_DATA_HOME.
if [ "$(id -u)" = 0 ] && command -v runuser >/dev/null; then
    as_user() { runuser -u nobody -- "$@"; }
else
    as_user() { "$@"; }
fi
mkdir -p "$work/ro"
cp "$work/keepsake.kx" "$work/ro/"
chmod -R a+rX "$work" && chmod a-w "$work/ro"
mkdir -p "$work/nobody" && chmod 777 "$work/nobody"
as_user env XDG_DATA_HOME="$work/nobody" HOME="$work/nobody" "$KXRUN" --headless \
    "$work/ro/keepsake.kx" >"$work/out" 2>"$work/err"
expect "read-only folder: exits 0" 0 $?
expect "read-only folder: the shipped INI read, nothing kept yet" "level 3
runs 0 name  best 0" "$(cat "$work/out")"
expect "read-only folder: the INI written to the writable folder" "[Game]
Runs=1" "$(tr -d '\r' <"$work/nobody/kxrun/games/4242/Progress.ini" 2>/dev/null)"
chmod -R u+w "$work/ro"
exit $fail
