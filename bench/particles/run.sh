#!/usr/bin/env bash
# 100,000 live particles updated and drawn every step, headless, with the
# update and the drawing timed apart (processor time of the whole process:
# the drawing's includes the software renderer's threads). The machine's load
# is printed before and after, since other work on it changes the figures.
# Usage: run.sh KX_PARTICLES_BENCH [STEPS]
set -eu
export SDL_VIDEODRIVER=offscreen
printf 'load before: %s (%s cores)\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
"$1" "${2:-40}"
printf 'load after:  %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
