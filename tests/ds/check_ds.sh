#!/usr/bin/env bash
# Game tests of the data structures: containers are not part of a saved game
# (loading one leaves them as they are) and outlive a restart.
. "$(dirname "$0")/../support/game_test.sh"
GAMES=$(realpath "$3")
"$KXPACK" build "$GAMES/ds_restart" -o "$work/ds_restart.kx" || { echo "FAIL build"; exit 1; }
(cd "$work" && "$KXRUN" --headless --seed 1 --steps 10 ds_restart.kx >out.txt 2>err.txt)
expect "the game ends itself" 0 $?
expect "containers outlive a loaded save and a restart" "$(cat "$GAMES/ds_restart/expected.txt")" "$(cat "$work/out.txt")"
expect "no errors" "" "$(cat "$work/err.txt")"
exit $fail
