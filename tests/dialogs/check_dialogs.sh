#!/usr/bin/env bash
# Game tests of dialogs headless: a game asks a question, reads a string and
# an integer and shows a message with answers from a file; F1 prints the game
# information; a game run in debug mode runs through as any other headless.
. "$(dirname "$0")/../support/game_test.sh"
d="$work/ask"
mkdir -p "$d/objects" "$d/rooms"
cat > "$d/objects/obj_ask.json" <<'JSON'
{"events": {"create": [{"code": "q = show_question('Ready to play?');\ns = get_string('Your name?', 'player');\nn = get_integer('How many lives?', 3);\nshow_message('Hello ' + s + '#lives: ' + string(n));\nshow_debug_message(string(q) + ' ' + s + ' ' + string(n) + ' ' + keyboard_string);\nb = show_message_ext('Again?', 'Yes', '&Later', 'No');\nshow_debug_message('button ' + string(b));"}],
            "step": [{"code": "show_debug_message('step ' + keyboard_string);"}]}}
JSON
echo '{"width": 64, "height": 48, "instances": [{"x": 0, "y": 0, "object": "obj_ask"}]}' > "$d/rooms/rm.json"
cat > "$d/info.rtf" <<'RTF'
{\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green0\blue0;}\f0\fs28 {\b Coin Run}\par Press {\cf1 Space} to start.\par}
RTF
echo '{"game_id": 9, "objects": ["obj_ask"], "rooms": ["rm"],
       "game_information": {"file": "info.rtf", "caption": "How to play"}}' > "$d/game.json"
"$KXPACK" build "$d" -o "$work/ask.kx" || { echo "FAIL build"; exit 1; }
printf 'Yes\nAnn\n5\nlater\n' > "$work/answers.txt"
printf '0 char 65\n1 keydown 112\n1 keyup 112\n2 char 66\n' > "$work/f1.input"
(cd "$work" && "$KXRUN" --headless --steps 3 --answers answers.txt --input f1.input ask.kx \
    >out.txt 2>err.txt)
expect "the game runs" 0 $?
expect "answers reach the game; F1 clears the keys" "1 Ann 5 
button 2
step A
step 
step B" "$(cat "$work/out.txt")"
expect "every window's text on stderr, F1 the information page" "kxrun: Ready to play?
kxrun: Your name?
kxrun: How many lives?
kxrun: Hello Ann
lives: 5
kxrun: Again?
kxrun: How to play
Coin Run
Press Space to start." "$(cat "$work/err.txt")"

# Without answers every window closes as Escape closes it.
(cd "$work" && "$KXRUN" --headless --steps 1 ask.kx >out2.txt 2>/dev/null)
expect "no answers: No, the defaults, button 0" "0 player 3 
button 0
step " "$(cat "$work/out2.txt")"

# A missing answers file is an error of the command line's.
"$KXRUN" --headless --answers "$work/none.txt" "$work/ask.kx" >/dev/null 2>"$work/err3.txt"
expect "a missing answers file" "1 kxrun: cannot read the answers file $work/none.txt" "$? $(cat "$work/err3.txt")"
exit $fail
