#!/usr/bin/env python3
"""Checks that the texts of hatchtext's examples use only characters that the font has:
those of `hatchtext --help`, of the manual page's EXAMPLES and of the Windows zip's
README.txt. Each quoted text of an example line (with printf's \\n as a line feed) is
drawn by hatchtext, which names on standard error any character the font lacks; the check
fails naming every example whose text hatchtext says so of.

Usage: check_examples.py HATCHTEXT MANPAGE README_TXT
"""
import re
import subprocess
import sys


def quoted(line):
    """The texts in single or double quotes on an example line."""
    return [a or b for a, b in re.findall(r"'([^']*)'|\"([^\"]*)\"", line)]


def help_examples(tool):
    text = subprocess.run([tool, "--help"], check=True, capture_output=True, text=True).stdout
    lines = text.split("Examples:\n", 1)[1].split("\n\n", 1)[0].splitlines()
    return [("--help", line) for line in lines]


def manpage_examples(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split(".SH EXAMPLES\n", 1)[1].split(".SH ", 1)[0].splitlines()
    found = []
    for line in lines:
        if line.startswith(".B "):
            shown = line[3:].replace("\\(aq", "'").replace("\\e", "\\").replace("\\-", "-")
            found.append((path, shown))
    return found


def readme_examples(path):
    with open(path, encoding="utf-8") as f:
        return [(path, line) for line in f.read().splitlines()
                if re.match(r"^ {4}(\.\\)?hatchtext", line)]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tool, manpage, readme = sys.argv[1:]
    examples = help_examples(tool) + manpage_examples(manpage) + readme_examples(readme)
    failed = []
    texts = 0
    for where, line in examples:
        for text in quoted(line):
            texts += 1
            drawn = subprocess.run([tool, "-o", "-", "--", text.replace("\\n", "\n")],
                                   capture_output=True)
            if drawn.returncode != 0 or drawn.stderr:
                failed.append(f"{where}: {line.strip()}: {drawn.stderr.decode().strip()}")
    if not texts:
        sys.exit("check_examples: found no example texts")
    if failed:
        sys.exit("check_examples: examples with characters the font lacks:\n  " +
                 "\n  ".join(failed))


if __name__ == "__main__":
    main()
