#!/usr/bin/env bash
# Regenerates the game's sounds with our own generator. The results are committed.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p sounds
gen=../../tools/soundgen/soundgen.py
python3 $gen tone sounds/hit.wav --freq 880 --ms 60 --amp 0.5
python3 $gen tone sounds/bounce.wav --freq 440 --ms 40 --amp 0.5
python3 $gen chirp sounds/lost.wav --from 600 --to 150 --ms 400 --amp 0.6
python3 $gen chirp sounds/clear.wav --from 300 --to 1200 --ms 500 --amp 0.5
