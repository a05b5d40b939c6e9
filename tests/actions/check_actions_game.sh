#!/usr/bin/env bash
# Game test of the question actions as objects' events run them: the
# interpreter negates an answer for "not", a question's dialog takes the
# scripted answers, and messages break lines at "#".
. "$(dirname "$0")/../support/game_test.sh"
GAME=$(realpath "$3")/questions
"$KXPACK" build "$GAME" -o "$work/questions.kx" || { echo "FAIL build"; exit 1; }
(cd "$work" && "$KXRUN" --headless --seed 3 --steps 5 --answers "$GAME/answers.txt" questions.kx \
    >out.txt 2>err.txt)
expect "the game ends itself, having reported an error" 3 $?
expect "the negated questions" "$(cat "$GAME/expected.txt")" "$(cat "$work/out.txt")"
expect "the question's text breaks at #" 1 "$(grep -c -x 'kxrun: Go' "$work/err.txt")"
expect "an escaped # stays" 1 "$(grep -c -x 'kxrun: Sure#?' "$work/err.txt")"
expect "the message's lines" "one
two#three" "$(grep -x -A1 'kxrun: one' "$work/err.txt" | sed 's/^kxrun: //')"
expect "texts and numbers do not compare" 1 "$(grep -c 'Cannot compare arguments.' "$work/err.txt")"
exit $fail
