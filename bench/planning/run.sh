#!/usr/bin/env bash
# Motion-planning benchmarks, headless, drawing off:
#   grid:      mp_grid_path for 10 steps on random perfect mazes of two sizes
#              (100 searches a step, every free cell visited) and on an open
#              grid with a goal 5 cells away (10,000 searches a step)
#   potential: 100 walkers calling mp_potential_step every step among 2,000
#              solid blocks, with the collision grid and with the plain scan
#              (KXRUN_COLLISION_SCAN=1)
# Times are processor time (user + system), the best of three runs, less
# that of the same game doing everything but the calls measured.
set -eu
KXPACK=$1 KXRUN=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {   # build GAME OUT KEY=VALUE...: the game with @KEY@ replaced
    local game=$1 out=$2
    shift 2
    rm -rf "$work/src"
    cp -r "$here/$game" "$work/src"
    for kv in "$@"; do
        sed -i "s/@${kv%%=*}@/${kv#*=}/g" "$work/src"/objects/*.json
    done
    "$KXPACK" build "$work/src" -o "$out"
}
seconds() {   # seconds GAMEFILE STEPS SCAN
    local TIMEFORMAT='%3U + %3S' t best=""
    for _ in 1 2 3; do
        t=$( { time KXRUN_COLLISION_SCAN=$3 "$KXRUN" --headless --seed 1 --steps "$2" "$1" >/dev/null; } 2>&1 )
        t=$(awk "BEGIN { print $t }")
        best=$(awk "BEGIN { b = \"$best\"; print (b == \"\" || $t < b + 0) ? $t : b }")
    done
    echo "$best"
}
# Microseconds per step that the first game takes beyond the second, the
# same game doing nothing but what is measured; both run STEPS steps.
extra_per_step() {   # extra_per_step GAME BASELINE STEPS SCAN
    local a b
    a=$(seconds "$2" "$3" "$4")
    b=$(seconds "$1" "$3" "$4")
    awk "BEGIN { v = ($b - $a) * 1000000 / $3; print (v < 0.01 ? 0.01 : v) }"
}

echo "mp_grid_path, diagonals allowed: 1,000 searches on each maze, 100,000 on the open grid"
printf '  %-32s %14s %12s %18s\n' grid "cells visited" "us/search" "ns/visited cell"
grid_line() {   # grid_line LABEL KIND N K: K searches a step for 10 steps; leaves
                # us/search in $us and the cells visited in $cells
    local f="$work/grid-$2-$3.kx" base="$work/grid-$2-$3-base.kx" visited
    build grid "$f" KIND="$2" N="$3" K="$4"
    build grid "$base" KIND="$2" N="$3" K=0
    visited=$("$KXRUN" --headless --seed 1 --steps 1 "$f" | awk '{ print $6 }')
    us=$(awk "BEGIN { print $(extra_per_step "$f" "$base" 10 0) / $4 }")
    if [ "$visited" -gt 0 ]; then
        printf '  %-32s %14d %12.1f %18.1f\n' "$1" "$visited" "$us" \
            "$(awk "BEGIN { print $us * 1000 / $visited }")"
    else
        printf '  %-32s %14s %12.2f %18s\n' "$1" "-" "$us" "-"
    fi
    cells=$visited
}
grid_line "maze 100x100, corner to corner" scr_maze 100 100
small_us=$us small_cells=$cells
grid_line "maze 200x200, corner to corner" scr_maze 200 100
large_us=$us large_cells=$cells
grid_line "open 200x200, goal 5 cells away" scr_open 200 10000
awk "BEGIN { printf \"  200x200 against 100x100: %.1fx the cells visited, %.1fx the time (%.0fx were it their square)\\n\", \\
    $large_cells / $small_cells, $large_us / $small_us, ($large_cells / $small_cells) ^ 2 }"

echo "mp_potential_step: 100 walkers among 2,000 solid blocks, each calling it every step"
printf '  %-24s %12s %12s\n' "" "us/step" "us/call"
f="$work/potential.kx" base="$work/potential-base.kx"
build potential "$f" N=2000 W=100 ON=1
build potential "$base" N=2000 W=100 ON=0
g=$(extra_per_step "$f" "$base" 300 0)
s=$(extra_per_step "$f" "$base" 30 1)
printf '  %-24s %12.0f %12.2f\n' "collision grid" "$g" "$(awk "BEGIN { print $g / 100 }")"
printf '  %-24s %12.0f %12.2f\n' "plain scan" "$s" "$(awk "BEGIN { print $s / 100 }")"
printf '  the grid is %.1fx faster than the scan\n' "$(awk "BEGIN { print $s / $g }")"
