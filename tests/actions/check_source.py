#!/usr/bin/env python3
"""kxpack's short form of actions: what a source leaves out (question,
may_be_relative, argument kinds) is filled in from the action it names, and
`kxpack unpack` shows the stored record. Usage: check_source.py KXPACK"""
import json
import os
import subprocess
import sys
import tempfile

KXPACK = sys.argv[1]
fail = False


def check(name, want, got):
    global fail
    if want == got:
        print(f"ok   {name}")
    else:
        print(f"FAIL {name}: want {want!r} got {got!r}")
        fail = True


def build(folder, actions, checked=False):
    os.makedirs(f"{folder}/objects", exist_ok=True)
    os.makedirs(f"{folder}/rooms", exist_ok=True)
    with open(f"{folder}/game.json", "w") as f:
        json.dump({"objects": ["obj_a", "obj_b"], "rooms": ["rm"]}, f)
    with open(f"{folder}/objects/obj_a.json", "w") as f:
        json.dump({"events": {"step": actions}}, f)
    with open(f"{folder}/objects/obj_b.json", "w") as f:
        json.dump({}, f)
    with open(f"{folder}/rooms/rm.json", "w") as f:
        json.dump({}, f)
    return subprocess.run([KXPACK, "build"] + ([] if checked else ["--no-check"]) +
                          [folder, "-o", folder + ".kx"], capture_output=True, text=True)


# (short form, stored fields that must follow from it)
CASES = [
    ({"function": "action_if_score", "args": ["10", "2"]},
     {"question": True, "may_be_relative": False, "not": False, "kinds": [0, 0]}),
    ({"function": "action_if", "args": ["1"], "not": True}, {"question": True, "not": True}),
    ({"function": "action_cd_playing"}, {"question": True, "arg_count": 0}),
    ({"function": "action_if_score", "args": ["10", "2"], "question": False}, {"question": False}),
    ({"function": "action_ifx"}, {"question": False}),
    ({"function": "sound_play", "args": ["0"]},
     {"question": False, "may_be_relative": False, "kinds": [0]}),
    ({"function": "action_move_to", "args": ["1", "2"]},
     {"may_be_relative": True, "relative": False, "question": False}),
    ({"function": "action_set_score", "args": ["5"], "relative": True},
     {"may_be_relative": True, "relative": True}),
    ({"function": "action_kill_object"}, {"may_be_relative": False}),
    ({"function": "action_kill_object", "relative": True}, {"may_be_relative": True}),
    ({"function": "action_move_to", "args": ["1", "2"], "may_be_relative": False},
     {"may_be_relative": False}),
    ({"function": "action_if_empty", "args": ["0", "8", "0"], "relative": True},
     {"question": True, "may_be_relative": True}),
    ({"function": "action_message", "args": ["Hello#there"]}, {"kinds": [2]}),
    ({"function": "action_message", "args": ["'a'"], "kinds": [0]}, {"kinds": [0]}),
    ({"function": "action_move", "args": ["000010000", "4"]}, {"kinds": [2, 0]}),
    ({"function": "action_set_caption", "args": ["1", "Score: ", "1", "Lives: ", "0", ""]},
     {"kinds": [0, 2, 0, 2, 0, 2]}),
    ({"function": "action_highscore_show", "args": ["0", "1", "255", "0", "Arial,12,0,1,0,0,0"]},
     {"kinds": [0, 0, 0, 0, 15]}),
    ({"function": "action_draw_score", "args": ["0", "0", "Score: "]},
     {"kinds": [0, 0, 2], "may_be_relative": True}),
    ({"function": "action_kill_object", "applies_to": "obj_b"},
     {"applies_to": "obj_b", "applies_to_used": True, "exec": 1}),
    ({"kind": "variable", "args": ["hits", "1"], "relative": True, "applies_to": "other"},
     {"kind": 6, "exec": 2, "may_be_relative": True, "relative": True, "applies_to": "other",
      "question": False}),
    ({"code": "x = 1;", "question": True, "not": True},
     {"kind": 7, "exec": 2, "question": True, "not": True, "may_be_relative": False}),
    ({"code": "x = argument_relative;", "relative": True}, {"may_be_relative": True}),
    ({"kind": "repeat", "args": ["3"]}, {"kind": 5, "args": ["3"], "question": False}),
    ({"kind": "exit"}, {"kind": 4, "exec": 0}),
]

with tempfile.TemporaryDirectory(dir=os.getcwd()) as tmp:
    r = build(f"{tmp}/src", [c[0] for c in CASES])
    check("the short forms build", "", r.stderr)
    subprocess.run([KXPACK, "unpack", f"{tmp}/src.kx", "-o", f"{tmp}/out"], check=True)
    with open(f"{tmp}/out/objects/obj_a.json") as f:
        stored = json.load(f)["events"]["step"]
    for (short, want), got in zip(CASES, stored):
        check(json.dumps(short), want, {k: got[k] for k in want})

    # Mistakes are refused with the action's place.
    for short, message in [
        ({"kind": "function"}, 'a function action needs "function"'),
        ({"kind": "question"}, 'unknown action kind "question"'),
        ({"function": "action_if", "args": ["1"], "question": "yes"},
         'wrong type for "question"'),
    ]:
        r = build(f"{tmp}/bad", [short])
        check(f"refused: {json.dumps(short)}", (1, True),
              (r.returncode, "step\" action 0: " + message in r.stderr))

    # The build check holds an action to its function's argument count.
    r = build(f"{tmp}/short", [{"function": "action_move", "args": ["000010000"]}], checked=True)
    check("too few arguments refused", (1, True),
          (r.returncode, "action_move takes 2 arguments, the action gives 1" in r.stderr))
    r = build(f"{tmp}/right", [{"function": "action_move", "args": ["000010000", "2"]}], checked=True)
    check("the right count builds", (0, ""), (r.returncode, r.stderr))

    # The format page's object with one action of each kind builds, checks
    # and all, beside the objects it names.
    page = open(os.path.join(os.path.dirname(__file__), "../../docs/game-format.md")).read()
    start = page.index("```json", page.index("One of each kind:")) + len("```json")
    shown = json.loads(page[start:page.index("```", start)])
    os.makedirs(f"{tmp}/doc/objects")
    for name, obj in [("obj_runner", shown), ("obj_wall", {"solid": True}), ("obj_brick", {})]:
        with open(f"{tmp}/doc/objects/{name}.json", "w") as f:
            json.dump(obj, f)
    with open(f"{tmp}/doc/game.json", "w") as f:
        json.dump({"objects": ["obj_runner", "obj_wall", "obj_brick"], "rooms": ["rm"]}, f)
    os.makedirs(f"{tmp}/doc/rooms")
    with open(f"{tmp}/doc/rooms/rm.json", "w") as f:
        json.dump({}, f)
    r = subprocess.run([KXPACK, "build", f"{tmp}/doc", "-o", f"{tmp}/doc.kx"],
                       capture_output=True, text=True)
    check("the format page's example builds", (0, ""), (r.returncode, r.stderr))

sys.exit(1 if fail else 0)
