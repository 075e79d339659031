#!/usr/bin/env python3
"""Checks that hatchtext's manual page and `hatchtext --help` list the same options, each
with the same value ("-o, --output FILE", "--state N|time", "--demo"), and fails naming
every option that is in one and not the other.

Usage: check_manpage.py HATCHTEXT MANPAGE   (the roff source, or the installed .gz)
"""
import gzip
import re
import shlex
import subprocess
import sys


def help_options(tool):
    """The options of `tool --help`: its lines "  -o, --output FILE   ..." and
    "      --scale K   ..." (a value alone on its line when the option is long)."""
    text = subprocess.run([tool, "--help"], check=True, capture_output=True, text=True).stdout
    found = set()
    for line in text.splitlines():
        m = re.match(r"^  (?:(-\w), |    )(--[a-z-]+)(?: (\S+))?(?:  |$)", line)
        if m:
            short, long, value = m.groups()
            found.add(", ".join(o for o in (short, long) if o) + (" " + value if value else ""))
    return found


def roff_text(words, alternating):
    """The text of a roff font macro's arguments: .BR/.BI/.IR join them with no space,
    .B/.I with one; font changes dropped, \\- a hyphen."""
    text = ("" if alternating else " ").join(words)
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").strip()


def manpage_options(path):
    """The tags of the OPTIONS section of the manual page: the line after each .TP."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        lines = f.read().splitlines()
    found = set()
    section = None
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
        elif section == "OPTIONS" and line.startswith(".TP") and i + 1 < len(lines):
            macro, _, rest = lines[i + 1].partition(" ")
            if macro not in (".B", ".BR", ".BI"):
                sys.exit(f"{path}:{i + 2}: an option's tag is not .B, .BR or .BI: {lines[i + 1]}")
            found.add(roff_text(shlex.split(rest.replace("\\", "\\\\")), macro != ".B"))
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tool, page = sys.argv[1:]
    in_help, in_page = help_options(tool), manpage_options(page)
    if not in_help:
        sys.exit("check_manpage: found no options in --help")
    ok = True
    for option in sorted(in_help - in_page):
        print(f"check_manpage: in --help but not in {page}: {option}", file=sys.stderr)
        ok = False
    for option in sorted(in_page - in_help):
        print(f"check_manpage: in {page} but not in --help: {option}", file=sys.stderr)
        ok = False
    if ok:
        print("check_manpage: the same options in both:", *sorted(in_help), sep="\n  ")
    sys.exit(0 if ok else 1)


main()
