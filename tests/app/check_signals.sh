#!/usr/bin/env bash
# SIGTERM and SIGINT end a running game at any moment, promptly, by the
# signal (status 128 + its number), with the temporary folder removed; never
# a hang, whatever the game was doing when the signal came (it keeps
# allocating, so signals often land inside malloc).
. "$(dirname "$0")/../support/game_test.sh"
d="$work/g"
mkdir -p "$d/objects" "$d/rooms" "$work/tmp"
# A game that runs until stopped, busy making strings and particles.
echo '{"events": {"create": [{"code": "ps = part_system_create(); t = part_type_create();"}],
       "step": [{"code": "s = \"\"; repeat (200) s += string(random(1000)); part_particles_create(ps, 10, 10, t, 3);"}]}}' \
    > "$d/objects/obj_busy.json"
echo '{"instances": [{"x": 0, "y": 0, "object": "obj_busy"}]}' > "$d/rooms/rm.json"
echo '{"objects": ["obj_busy"], "rooms": ["rm"]}' > "$d/game.json"
"$KXPACK" build "$d" -o "$work/g.kx" || { echo "FAIL build"; exit 1; }
bad=""
for i in $(seq 1 8); do
    sig=TERM want=143
    [ $((i % 3)) -eq 0 ] && sig=INT want=130
    TMPDIR="$work/tmp" "$KXRUN" --headless --steps 100000000 "$work/g.kx" >/dev/null 2>&1 &
    pid=$!
    ( sleep 20; kill -KILL $pid 2>/dev/null ) &
    dog=$!
    # Until kxrun catches SIGINT (a background job starts with it ignored).
    for _ in $(seq 1 100); do
        mask=$(awk '/^SigCgt/ { print $2 }' /proc/$pid/status 2>/dev/null)
        [ -n "$mask" ] && [ $((16#$mask & 2)) -ne 0 ] && break
        sleep 0.1
    done
    sleep "0.$((i * 7 % 9 + 1))"
    kill -"$sig" $pid
    wait $pid
    got=$?
    kill $dog 2>/dev/null
    [ "$got" = "$want" ] || bad="$bad $sig:$got"
done
expect "each signal ends the game by itself" "" "$bad"
expect "no temporary folder left" "" "$(ls "$work/tmp")"
exit $fail
