#!/usr/bin/env bash
# Under a bare X server: a message box and the demo's information page (F1)
# appear over the game, look as the kept pictures show them (checked by eye
# once; a tolerance covers font antialiasing), take a key press sent with
# xdotool and close. Skipped (as passed) without Xvfb or xdotool. RECORD=1
# writes the pictures instead of comparing them.
. "$(dirname "$0")/../support/game_test.sh"
HERE=$(realpath "$(dirname "$0")")
DEMO=$(realpath "$3")
command -v Xvfb >/dev/null || { echo "skip: no Xvfb"; exit 0; }
command -v xdotool >/dev/null || { echo "skip: no xdotool"; exit 0; }
export ALSOFT_DRIVERS=null XDG_DATA_HOME="$work/data"
d="$work/ask"
mkdir -p "$d/objects" "$d/rooms"
cat > "$d/objects/obj_ask.json" <<'JSON'
{"events": {"create": [{"code": "asked = false;"}],
            "step": [{"code": "if (!asked) { asked = true; show_debug_message('answer ' + string(show_question('Do you like#the message window?'))); }"}]}}
JSON
echo '{"width": 320, "height": 240, "background_color": 8421504,
       "instances": [{"x": 0, "y": 0, "object": "obj_ask"}]}' > "$d/rooms/rm.json"
echo '{"game_id": 5, "objects": ["obj_ask"], "rooms": ["rm"]}' > "$d/game.json"
"$KXPACK" build "$d" -o "$work/ask.kx" && "$KXPACK" build "$DEMO" -o "$work/demo.kx" ||
    { echo "FAIL build"; exit 1; }

for n in $(seq 191 240); do [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
kpid=""
trap 'kill $xpid $kpid 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
sleep 1
export DISPLAY=":$n"

# The geometry WxH+X+Y of the window with this title once it is mapped
# (the tree also lists windows not shown yet, at the place they were made).
window_geometry() {
    local id info
    for _ in $(seq 1 80); do
        id=$(xwininfo -root -tree 2>/dev/null | grep "\"$1\": (" | awk '{print $1}' | head -n 1)
        if [ -n "$id" ]; then
            info=$(xwininfo -id "$id" 2>/dev/null)
            if echo "$info" | grep -q "IsViewable"; then
                echo "$info" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
                    /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print w "x" h "+" x "+" y}'
                return
            fi
        fi
        sleep 0.25
    done
}
# Compares the screen's window with the kept picture: at most 2% of the
# pixels may differ by more than 20%.
looks_like() {   # looks_like NAME GEOMETRY
    sleep 0.5
    if [ -n "${RECORD:-}" ]; then
        import -window root -crop "$2" +repage "$HERE/expected/$1.png"; echo "recorded $1"; return
    fi
    local size bad ok=""
    size=$(identify -format '%[fx:w*h]' "$HERE/expected/$1.png")
    # The window may take a few frames to draw.
    for _ in $(seq 1 20); do
        import -window root -crop "$2" +repage "$work/$1.png" 2>/dev/null
        bad=$(compare -metric AE -fuzz 20% "$work/$1.png" "$HERE/expected/$1.png" null: 2>&1) || true
        if [ "$(identify -format '%wx%h' "$work/$1.png")" = "$(identify -format '%wx%h' "$HERE/expected/$1.png")" ] &&
           [ "${bad%%.*}" -le $((size / 50)) ] 2>/dev/null; then
            ok=1
            break
        fi
        sleep 0.25
    done
    if [ -n "$ok" ]; then
        echo "ok   the $1 window looks as kept ($bad pixels differ)"
    else
        echo "FAIL the $1 window: $bad pixels differ (see $work/$1.png)"; fail=1
    fi
}
gone() {
    for _ in $(seq 1 40); do
        xwininfo -root -tree 2>/dev/null | grep -q "\"$1\": (" || return 0
        sleep 0.25
    done
    return 1
}

"$KXRUN" --steps 90 "$work/ask.kx" >"$work/ask.out" 2>"$work/ask.err" &
kpid=$!
g=$(window_geometry Message)
expect "the message box appears" "320x" "${g:0:4}"
looks_like message "$g"
xdotool key Return
wait $kpid
expect "Enter answers Yes" "answer 1" "$(cat "$work/ask.out")"
expect "the box's text reaches stderr" "kxrun: Do you like
the message window?" "$(cat "$work/ask.err")"

"$KXRUN" --steps 100000 "$work/demo.kx" >/dev/null 2>"$work/demo.err" &
kpid=$!
window_geometry "Coin Run: arrow keys move, collect every coin, then take the door. Space starts." >/dev/null
sleep 0.5
xdotool key F1
g=$(window_geometry "About the demo")
expect "F1 opens the information page" "587x367" "${g%%+*}"
looks_like info "$g"
xdotool key Escape
gone "About the demo"
expect "Escape closes it" 0 $?
kill $kpid 2>/dev/null
wait $kpid 2>/dev/null
kpid=""
exit $fail
