#!/usr/bin/env bash
# The demo's particles in its recorded play: the player leaves a short trail
# (one disk a step it moves, each living 12 steps) and every coin taken bursts
# into a small firework of 75 sparks in the effect system above the room
# (coins are taken shortly before steps 118 and 200 of the recording).
# Usage: check_demo_effects.sh KXPACK PROBE DEMO
. "$(dirname "$0")/../support/game_test.sh"
PROBE=$(realpath "$2") DEMO=$(realpath "$3")
"$KXPACK" build "$DEMO" -o "$work/demo.kx" || { echo "FAIL build"; exit 1; }
counts() {   # counts STEPS: "system count" lines after that many steps
    "$PROBE" "$work/demo.kx" "$1" 1 0 "$DEMO/demo.input" | awk '$1 == "system" { print $2, $4 }'
}
# Level 1 makes the trail's system (0); the first coin the two effect systems (1 below, 2 above).
for steps in 118 200; do
    out=$(counts $steps)
    n=$(echo "$out" | awk '$1 == 0 { print $2 }')
    [ "${n:-0}" -ge 6 ] && [ "${n:-0}" -le 12 ] && echo "ok   trail after $steps steps ($n disks)" ||
        { echo "FAIL trail after $steps steps: [$n] disks"; fail=1; }
    n=$(echo "$out" | awk '$1 == 2 { print $2 }')
    [ "${n:-0}" -gt 0 ] && [ "${n:-0}" -le 150 ] && echo "ok   sparks after $steps steps ($n)" ||
        { echo "FAIL sparks after $steps steps: [$n]"; fail=1; }
    expect "nothing below the room after $steps steps" 0 "$(echo "$out" | awk '$1 == 1 { print $2 }')"
done
exit $fail
