#!/bin/sh
# Runs the data-structure benchmarks against Lua 5.4 tables; see run.py.
# Usage: run.sh BENCH_BINARY [LUA]
exec python3 "$(dirname "$0")/run.py" "$@"
