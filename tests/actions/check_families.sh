#!/usr/bin/env bash
# A game whose objects use actions of every family (motion and instances,
# rooms and game, questions, code and score, drawing, particles) runs headless
# to its end; its script prints what the actions left, compared with the
# lines worked out by hand in families/expected.txt. The end room reports
# again each step, so a game that does not end there shows it.
. "$(dirname "$0")/../support/game_test.sh"
GAME=$(realpath "$(dirname "$0")/families")
"$KXPACK" build "$GAME" -o "$work/families.kx" || { echo "FAIL build"; exit 1; }
(cd "$work" && "$KXRUN" --headless --seed 1 --answers "$GAME/answers.txt" --steps 50 \
    families.kx >out.txt 2>err.txt)
expect "kxrun exits normally" 0 $?
expect "what the actions left" "$(cat "$GAME/expected.txt")" "$(cat "$work/out.txt")"
# The message turns # into a line break; the question is answered Yes, so
# the game ends.
expect "the dialogs" "kxrun: Moving on
to the second room
kxrun: Quit now?" "$(cat "$work/err.txt")"
exit $fail
