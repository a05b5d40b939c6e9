#!/usr/bin/env bash
# In windows on a virtual X server: the clipboard is the desktop's (one game
# sets a text, another one reads it, each in its own process, the code page's
# characters and CR LF intact), and window_handle is the game window's X id.
# Skipped (as passed) when Xvfb is not installed.
. "$(dirname "$0")/../support/game_test.sh"
command -v Xvfb >/dev/null || { echo "skip: no Xvfb"; exit 0; }
game() {   # game NAME CREATE-CODE: a one-object game that runs the code at its start
    mkdir -p "$work/$1/objects" "$work/$1/rooms"
    echo '{"game_id": 31, "objects": ["obj_a"], "rooms": ["rm"], "room_order": [0]}' > "$work/$1/game.json"
    echo '{"width": 64, "height": 48, "instances": [{"x": 0, "y": 0, "object": "obj_a"}]}' > "$work/$1/rooms/rm.json"
    printf '{"events": {"create": [{"code": "%s"}]}}' "$2" > "$work/$1/objects/obj_a.json"
    "$KXPACK" build "$work/$1" -o "$work/$1.kx" || { echo "FAIL build $1"; fail=1; }
}
game set 'clipboard_set_text(\"caf\" + chr(233) + \" \" + chr(128) + chr(13) + chr(10) + \"two\"); show_debug_message(\"handle \" + string(window_handle()));'
game get 'show_debug_message(string(clipboard_has_text()) + \" [\" + string_replace_all(clipboard_get_text(), chr(13) + chr(10), \"|\") + \"]\");'

for n in $(seq 90 140); do [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid $spid 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
sleep 1
export DISPLAY=":$n" ALSOFT_DRIVERS=null

# The setter owns the selection for as long as it runs.
"$KXRUN" --steps 300 "$work/set.kx" >"$work/set.out" 2>"$work/set.err" &
spid=$!
for _ in $(seq 1 40); do grep -q "^handle" "$work/set.out" && break; sleep 0.25; done
handle=$(sed -n 's/^handle //p' "$work/set.out")
"$KXRUN" --steps 2 "$work/get.kx" >"$work/get.out" 2>"$work/get.err"
expect "another process reads the text" "$(printf '1 [caf\351 \200|two]')" "$(cat "$work/get.out")"
case "$handle" in ''|0|*[!0-9]*) expect "window_handle is a window id" "a number" "[$handle]" ;;
    *) xwininfo -id "$handle" >"$work/xwin" 2>&1
       expect "window_handle is the game window's X id" "0 64x48" \
           "$? $(sed -n 's/^ *Width: //p' "$work/xwin")x$(sed -n 's/^ *Height: //p' "$work/xwin")" ;;
esac
kill $spid 2>/dev/null
wait $spid 2>/dev/null
expect "no errors" "" "$(cat "$work/set.err" "$work/get.err")"
exit $fail
