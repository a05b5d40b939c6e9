#!/usr/bin/env python3
"""Dates through kxrun --eval: the string forms follow the locale that LC_ALL,
LC_TIME or LANG name (an Icelandic one is compiled for the test when the
system's locale sources are there, which also shows its UTF-8 text arriving in
the game's code page), and now is the wall clock in the TZ zone."""
import datetime
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

KXRUN = sys.argv[1]
failures = 0


def run(code, **env):
    clean = {k: v for k, v in os.environ.items()
             if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE", "TZ")}
    clean.update(env)
    p = subprocess.run([KXRUN, "--headless", "--eval", code], capture_output=True, env=clean,
                       timeout=60)
    return p.stdout.decode("latin-1").rstrip("\n")


def expect(name, want, got):
    global failures
    if want == got:
        print(f"ok   {name}")
    else:
        failures += 1
        print(f"FAIL {name}: want {want!r} got {got!r}")


FORMS = ('d = date_create_datetime(2024, 3, 5, 14, 7, 9); '
         'return date_date_string(d) + "|" + date_time_string(d) + "|" + date_datetime_string(d)')

expect("the C locale's forms", "03/05/24|14:07:09|03/05/24 14:07:09", run(FORMS, LC_ALL="C"))
expect("no locale set is the C locale", "03/05/24|14:07:09|03/05/24 14:07:09", run(FORMS))
expect("a locale that is not installed falls back to C", "03/05/24|14:07:09|03/05/24 14:07:09",
       run(FORMS, LC_ALL="xx_NOWHERE.UTF-8"))
expect("years far back and midnight", "01/01/01|00:00:00|12/30/99 00:00:00",
       run('return date_date_string(date_create_date(1, 1, 1)) + "|" + date_time_string(0) + "|" + '
           'date_datetime_string(0)', LC_ALL="C"))

# Icelandic writes the day's and the month's names: Tuesday is "þri" (þ is
# 0xFE in the code page), March "mar"; the day is padded with a space.
source = pathlib.Path("/usr/share/i18n/locales/is_IS")
if shutil.which("localedef") and source.exists():
    with tempfile.TemporaryDirectory() as locpath:
        subprocess.run(["localedef", "-i", "is_IS", "-f", "UTF-8", f"{locpath}/is_IS.UTF-8"],
                       capture_output=True, timeout=120)
        icelandic = "\xferi  5.mar 2024|14:07:09|\xferi  5.mar 2024 14:07:09"
        c_forms = "03/05/24|14:07:09|03/05/24 14:07:09"
        expect("LANG alone", icelandic, run(FORMS, LOCPATH=locpath, LANG="is_IS.UTF-8"))
        expect("LC_TIME before LANG", icelandic,
               run(FORMS, LOCPATH=locpath, LANG="C", LC_TIME="is_IS.UTF-8"))
        expect("LC_ALL before LC_TIME", c_forms,
               run(FORMS, LOCPATH=locpath, LC_ALL="C", LC_TIME="is_IS.UTF-8"))
        expect("numbers keep their point whatever the locale", "1.50",
               run("return string(1.5)", LOCPATH=locpath, LC_ALL="is_IS.UTF-8"))
else:
    print("skip: no locale sources to compile a locale from (package locales)")

# Now: the wall clock in the zone TZ names (POSIX zone strings need no zone files).
EPOCH = datetime.datetime(1899, 12, 30)
NOW = ('return string_format(date_current_datetime(), 0, 9) + " " + string(date_current_date()) '
       '+ " " + string_format(date_current_time(), 0, 9)')
for tz, hours in (("UTC0", 0), ("KXT-9", 9), ("KXW+5", -5)):
    before = datetime.datetime.utcnow() + datetime.timedelta(hours=hours)
    got = run(NOW, TZ=tz).split(" ")
    after = datetime.datetime.utcnow() + datetime.timedelta(hours=hours)
    days = [(t - EPOCH) / datetime.timedelta(days=1) for t in (before, after)]
    value, date, time = float(got[0]), float(got[1]), float(got[2])
    slack = 1 / 86400 / 1000
    expect(f"now in {tz}", True, days[0] - slack <= value <= days[1] + slack)
    expect(f"today and the time of day in {tz}", True,
           date in (int(days[0]), int(days[1])) and 0 <= time < 1
           and abs(date + time - value) < 1 / 86400)

sys.exit(1 if failures else 0)
