#!/usr/bin/env python3
"""Every action function of action_list.txt is registered with its argument
count, and kxrun registers no action_ function that the list lacks.
Usage: check_action_list.py KXRUN action_list.txt"""
import subprocess
import sys

kxrun, list_file = sys.argv[1], sys.argv[2]
want = {}
with open(list_file) as f:
    for n, line in enumerate(f, 1):
        line = line.split("#")[0].strip()
        if not line:
            continue
        name, count = line.split()
        if name in want:
            sys.exit(f"{list_file}:{n}: {name} listed twice")
        want[name] = count

out = subprocess.run([kxrun, "--list-functions"], capture_output=True, text=True, check=True)
got = {}
for line in out.stdout.splitlines():
    words = line.split()
    if len(words) == 3 and words[0] == "function" and words[1].startswith("action_"):
        got[words[1]] = words[2]

problems = [f"missing: {n} {c}" for n, c in want.items() if n not in got]
problems += [f"argument count of {n}: want {c}, registered {got[n]}"
             for n, c in want.items() if n in got and got[n] != c]
problems += [f"registered but not listed: {n} {c}" for n, c in got.items() if n not in want]
for p in problems:
    print("FAIL " + p)
print(f"{len(want)} listed, {len(got)} registered, {len(problems)} problems")
sys.exit(1 if problems else 0)
