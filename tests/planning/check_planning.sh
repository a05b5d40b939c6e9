#!/usr/bin/env bash
# Game test of motion planning: a seeker finds its way round a wall on a
# grid (straight and diagonal ways, a goal in a wall) and follows it; a
# stepper steps round the wall with the potential step. With the collision
# grid and with the plain scan, which must print the same.
. "$(dirname "$0")/../support/game_test.sh"
GAME=$(realpath "$3")

"$KXPACK" build "$GAME" -o "$work/maze.kx" || { echo "FAIL build"; exit 1; }
(cd "$work" && "$KXRUN" --headless --seed 1 --steps 100 maze.kx >grid.out 2>grid.err)
(cd "$work" && KXRUN_COLLISION_SCAN=1 "$KXRUN" --headless --seed 1 --steps 100 maze.kx >scan.out 2>scan.err)
expect "ways round the wall, followed and stepped" "$(cat "$GAME/expected.txt")" "$(cat "$work/grid.out")"
expect "the same with the plain scan" "$(cat "$GAME/expected.txt")" "$(cat "$work/scan.out")"
expect "no errors" "" "$(cat "$work/grid.err" "$work/scan.err")"
exit $fail
