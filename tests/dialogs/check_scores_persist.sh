#!/usr/bin/env bash
# A score entered in one run is in the table in the next run: the table lives
# in the per-user registry store under $XDG_DATA_HOME/kxrun/.
. "$(dirname "$0")/../support/game_test.sh"
export XDG_DATA_HOME="$work/data"
d="$work/scores"
mkdir -p "$d/objects" "$d/rooms"
cat > "$d/objects/obj_table.json" <<'JSON'
{"events": {"create": [{"code": "highscore_show(get_integer('Score?', 0));\nfor (i = 1; i <= 3; i += 1) show_debug_message(highscore_name(i) + ' ' + string(highscore_value(i)));"}]}}
JSON
echo '{"width": 32, "height": 32, "instances": [{"x": 0, "y": 0, "object": "obj_table"}]}' > "$d/rooms/rm.json"
echo '{"game_id": 4242, "objects": ["obj_table"], "rooms": ["rm"]}' > "$d/game.json"
"$KXPACK" build "$d" -o "$work/scores.kx" || { echo "FAIL build"; exit 1; }
printf '500\nAda\n' > "$work/first.txt"
printf '700\nBo\n' > "$work/second.txt"
"$KXRUN" --headless --steps 1 --answers "$work/first.txt" "$work/scores.kx" >"$work/out1" 2>/dev/null
expect "the first run enters Ada" "Ada 500
<nobody> 0
<nobody> 0" "$(cat "$work/out1")"
"$KXRUN" --headless --steps 1 --answers "$work/second.txt" "$work/scores.kx" >"$work/out2" 2>/dev/null
expect "the second run finds Ada and puts Bo above" "Bo 700
Ada 500
<nobody> 0" "$(cat "$work/out2")"
"$KXRUN" --headless --steps 1 "$work/scores.kx" >"$work/out3" 2>/dev/null
expect "a third run reads both" "Bo 700
Ada 500
<nobody> 0" "$(cat "$work/out3")"
exit $fail
