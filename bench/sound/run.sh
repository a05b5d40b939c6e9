#!/usr/bin/env bash
# 64 sounds looping at once with effects, and MIDI music, rendered headless for
# 60 s of game time on one core; then the same files mixed by SDL_mixer, with
# the sounds' effects as channel effect callbacks; and both without the
# effects. Times are processor time (user + system), the best of five runs:
# steadier than the wall clock on a busy machine. Both write their mix to
# /dev/null.
set -euo pipefail
KXPACK=$(realpath "$1") KXRUN=$(realpath "$2") PEER=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_game.py" "$work/src"
"$KXPACK" build "$work/src" -o "$work/bench.kx"
# The same game without its sounds: what the runner spends on 1,800 steps
# (neither draws its room).
cp -r "$work/src" "$work/quiet"
python3 - "$work/quiet" <<'PY'
import json, sys
g = json.load(open(sys.argv[1] + "/game.json"))
g["sounds"] = []
json.dump(g, open(sys.argv[1] + "/game.json", "w"))
json.dump({"events": {"create": [{"code": "set_automatic_draw(false);"}]}},
          open(sys.argv[1] + "/objects/obj.json", "w"))
PY
"$KXPACK" build "$work/quiet" -o "$work/quiet.kx"
# And without the sounds' effects, the work the plain peer does.
cp -r "$work/src" "$work/plain"
python3 - "$work/plain" <<'PY'
import glob, json, sys
for f in glob.glob(sys.argv[1] + "/sounds/snd_*.json"):
    d = json.load(open(f))
    d.pop("effects", None)
    json.dump(d, open(f, "w"))
PY
"$KXPACK" build "$work/plain" -o "$work/plain.kx"
sf=${KXRUN_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}
[ -e "$sf" ] || { echo "no soundfont at $sf (set KXRUN_SOUNDFONT)" >&2; exit 1; }
export KXRUN_SOUNDFONT=$sf SDL_SOUNDFONTS=$sf

seconds() {  # seconds COMMAND...: the best processor time of five runs
    local TIMEFORMAT='%3U + %3S' t best=""
    for _ in 1 2 3 4 5; do
        t=$( { time taskset -c 0 "$@" >/dev/null 2>"$work/err"; } 2>&1 ) || {
            cat "$work/err" >&2
            exit 1
        }
        t=$(awk "BEGIN { print $t }")
        best=$(awk "BEGIN { b = \"$best\"; print (b == \"\" || $t < b + 0) ? $t : b }")
    done
    echo "$best"
}
cd "$work"
whole=$(seconds "$KXRUN" --headless --steps 1800 --dump-audio /dev/null bench.kx)
plain=$(seconds "$KXRUN" --headless --steps 1800 --dump-audio /dev/null plain.kx)
quiet=$(seconds "$KXRUN" --headless --steps 1800 quiet.kx)
less() { awk "BEGIN { print ($1 - $2 > 0.001) ? $1 - $2 : 0.001 }"; }
ours=$(less "$whole" "$quiet")
ours_plain=$(less "$plain" "$quiet")
# The mix itself, once, to show what was rendered.
"$KXRUN" --headless --steps 1800 --dump-audio mix.wav bench.kx
level=$(python3 - mix.wav <<'PY'
import array, math, struct, sys
d = open(sys.argv[1], "rb").read()
pos, body = 12, b""
while pos + 8 <= len(d):
    cid, size = d[pos:pos + 4], struct.unpack("<I", d[pos + 4:pos + 8])[0]
    if cid == b"data":
        body = d[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
a = array.array("f")
a.frombytes(body)
rms = math.sqrt(sum(v * v for v in a) / max(len(a), 1))
print("%.1f s, %.1f dBFS RMS" % (len(a) / 2 / 44100, 20 * math.log10(max(rms, 1e-12))))
PY
)
cd "$work/src"
peer_fx=$(seconds "$PEER" peer_list.txt sounds/music.mid 60 --effects)
peer_plain=$(seconds "$PEER" peer_list.txt sounds/music.mid 60)

x() { awk "BEGIN { printf \"%.1f\", 60 / $1 }"; }
r() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
printf 'kxrun:     the game with its sounds %.2f s, without them %.2f s (the steps)\n' "$whole" "$quiet"
printf 'kxrun:     60 s of 64 sounds with effects + MIDI (loading, decoding, mixing) in %.2f s: %sx real time (mix: %s)\n' \
    "$ours" "$(x "$ours")" "$level"
printf 'SDL_mixer: the same with the effects as channel callbacks in %.2f s: %sx real time\n' \
    "$peer_fx" "$(x "$peer_fx")"
printf 'ratio (SDL_mixer time / kxrun time): %s\n' "$(r "$peer_fx" "$ours")"
printf 'without the effects: kxrun %.2f s, %sx real time; SDL_mixer (panning only) %.2f s, %sx real time; ratio %s\n' \
    "$ours_plain" "$(x "$ours_plain")" "$peer_plain" "$(x "$peer_plain")" "$(r "$peer_plain" "$ours_plain")"
