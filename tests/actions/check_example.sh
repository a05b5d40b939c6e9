#!/usr/bin/env bash
# The action-only example (examples/actions): it holds no code, builds and
# round-trips through unpack, and its recorded play runs headless to the game
# over message and the high-score table; frames at a few steps match the
# kept ones, and its sounds reach the mix.
. "$(dirname "$0")/../support/game_test.sh"
GAME=$(realpath "$3")
KEPT=$(realpath "$(dirname "$0")/example_frames")
STEPS=1100

# No scripts, no code actions, no creation code: only ready-made actions.
python3 - "$GAME" <<'PY'
import glob, json, os, sys
src = sys.argv[1]
found = []
if json.load(open(os.path.join(src, "game.json"))).get("scripts"):
    found.append("game.json lists scripts")
for p in glob.glob(os.path.join(src, "objects", "*.json")):
    for ev, actions in json.load(open(p)).get("events", {}).items():
        for a in actions:
            if "code" in a or a.get("kind") in ("code", "variable"):
                found.append(f"{os.path.basename(p)} {ev}: {a}")
for p in glob.glob(os.path.join(src, "rooms", "*.json")):
    r = json.load(open(p))
    if r.get("creation_code") or any(i.get("code") for i in r.get("instances", [])):
        found.append(f"{os.path.basename(p)} has code")
for f in found:
    print("FAIL code in the example: " + f)
sys.exit(1 if found else 0)
PY
expect "only actions" 0 $?

"$KXPACK" build "$GAME" -o "$work/actions.kx" || { echo "FAIL build"; exit 1; }
"$KXPACK" unpack "$work/actions.kx" -o "$work/src" && "$KXPACK" build "$work/src" -o "$work/again.kx"
cmp -s "$work/actions.kx" "$work/again.kx"; expect "the example round-trips" 0 $?

# The high-score table is per player: keep it in the work folder.
export XDG_DATA_HOME="$work/data"
(cd "$work" && "$KXRUN" --headless --seed 1 --input "$GAME/actions.input" --answers "$GAME/actions.answers.txt" \
    --steps $STEPS --dump-frames frames --dump-audio mix.wav actions.kx >out.txt 2>err.txt)
expect "recorded play exits normally" 0 $?
expect "a frame every step" $STEPS "$(ls "$work/frames" | wc -l)"
# The last ball lost: the message with the score as an expression made it,
# then the table with the new entry on top.
score=$(sed -n 's/^Your score: //p' "$work/err.txt")
expect "game over message" "kxrun: GAME OVER
Your score: $score" "$(head -n 2 "$work/err.txt")"
expect "the table shows the score" "kxrun: Top Ten Players
1. | $score" "$(sed -n '3,4p' "$work/err.txt")"
[ "${score:-0}" -ge 100 ] && echo "ok   bricks were broken ($score points)" ||
    { echo "FAIL too few points: $score"; fail=1; }

# The frames: the title, the wall at the start, bricks broken with an
# explosion on show, a life lost, and the title again after the game over.
# Text is rendered by FreeType from the system's fonts, so a whole frame may
# differ in up to 400 pixels; below the score line of the play room there is
# no text, only sprites, tiles and effects, which must match but for 1% of
# colour (blending). A frame that does not match is left in the test's folder.
same() {   # same FRAME PLAY
    local got="$work/frames/$1" want="$KEPT/$1" n=0 m
    m=$(compare -metric AE -fuzz 10% "$got" "$want" null: 2>&1) || true
    if [ "$2" = play ]; then
        convert "$got" -crop 640x448+0+32 +repage "$work/got.png"
        convert "$want" -crop 640x448+0+32 +repage "$work/want.png"
        n=$(compare -metric AE -fuzz 1% "$work/got.png" "$work/want.png" null: 2>&1) || true
    fi
    if [ "$n" = "0" ] && [ "${m%%.*}" -le 400 ] 2>/dev/null; then
        echo "ok   $1"
    else
        echo "FAIL $1: $m pixels differ, $n of them below the score line"
        cp "$got" "$PWD/${1%.png}.actual.png"
        fail=1
    fi
}
while read -r frame kind; do same "$frame" "$kind"; done <<'FRAMES'
frame_000010.png title
frame_000040.png play
frame_000092.png play
frame_000740.png play
frame_001090.png title
FRAMES

# Bricks, the paddle and lost balls are heard: the mix is not silent.
python3 - "$work/mix.wav" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
i = data.find(b"data") + 8
peak = max(abs(v) for v in struct.unpack_from(f"<{(len(data) - i) // 4}f", data, i))
print("ok   the sounds are mixed" if peak > 0.05 else f"FAIL silent mix (peak {peak})")
sys.exit(0 if peak > 0.05 else 1)
PY
[ $? = 0 ] || fail=1
exit $fail
