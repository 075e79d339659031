#!/usr/bin/env python3
"""Checks the project's pages as a reader follows them.

  check_docs.py links ROOT      every relative link and image of README.md, DEVELOPERS.md,
                                bench/results.md and docs/*.md names a file or folder that
                                exists, and every anchor (#...) a heading of the page it
                                points into
  check_docs.py commands ROOT   every command of the README's "Quick start" and "Install"
                                shell code blocks (a line, or each part of a line joined by
                                &&; comments left out)
                                is run, as written, by scripts/test-fresh
  check_docs.py selftest        both checks find the faults planted in a scratch tree

Links in code blocks and code spans are not links. Anchors are made from headings as the
usual Markdown renderers make them: lower case, punctuation dropped, spaces as hyphens, a
repeated heading given -1, -2, ...
"""

import pathlib
import re
import sys
import tempfile

FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text, spans=False):
    """The lines outside fenced code blocks and their numbers; code spans blanked unless
    SPANS."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line if spans else re.sub(r"(`+)(?:(?!\1).)+\1", "", line)


def anchors(page):
    """The anchors of the page's headings."""
    seen = {}
    found = set()
    for _, line in prose_lines(page.read_text(encoding="utf-8"), spans=True):
        match = HEADING.match(line)
        if not match:
            continue
        title = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", match.group(2))
        slug = re.sub(r"[^\w\- ]", "", title.lower().replace("`", "")).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def pages(root):
    named = [root / "README.md", root / "DEVELOPERS.md", root / "bench" / "results.md"]
    return [p for p in named if p.exists()] + sorted((root / "docs").glob("**/*.md"))


def check_links(root):
    problems = []
    for page in pages(root):
        text = page.read_text(encoding="utf-8")
        for number, line in prose_lines(text):
            targets = [m.group(1) for m in INLINE_LINK.finditer(line)]
            reference = REFERENCE.match(line)
            if reference:
                targets.append(reference.group(1))
            for target in targets:
                if not target or SCHEME.match(target):
                    continue
                where = f"{page.relative_to(root)}:{number}: {target}"
                path, _, anchor = target.partition("#")
                linked = (page.parent / path).resolve() if path else page
                if not linked.exists():
                    problems.append(f"{where}: no such file")
                elif anchor:
                    if linked.suffix != ".md" or linked.is_dir():
                        problems.append(f"{where}: an anchor into a page that is not Markdown")
                    elif anchor not in anchors(linked):
                        problems.append(f"{where}: no heading #{anchor} in {linked.name}")
    return problems


def section_commands(readme, title):
    """The commands of the shell code blocks (```sh) under the level-2 heading TITLE."""
    commands = []
    inside = fenced = shell = False
    for line in readme.splitlines():
        if FENCE.match(line):
            fenced = not fenced
            shell = fenced and line.strip().lstrip("`~").strip() in ("sh", "bash", "shell")
            continue
        if not fenced and line.startswith("## "):
            inside = line[3:].strip() == title
            continue
        if inside and shell:
            code = re.sub(r"(^|\s)#.*$", "", line).strip()
            commands += [part.strip() for part in code.split("&&") if part.strip()]
    return commands


def check_commands(root):
    readme = (root / "README.md").read_text(encoding="utf-8")
    script = root / "scripts" / "test-fresh"
    runs = "\n".join(
        line for line in script.read_text(encoding="utf-8").splitlines()
        if not line.lstrip().startswith("#"))
    problems = []
    for title in ("Quick start", "Install"):
        commands = section_commands(readme, title)
        if not commands:
            problems.append(f'README.md: no commands in a code block under "## {title}"')
        for command in commands:
            # The command whole, not the start of a longer one (scripts/test-fresh).
            if not re.search(r"(?<![\w/.~-])" + re.escape(command) + r"(?![\w/.*~-])", runs):
                problems.append(f'README.md, {title}: scripts/test-fresh does not run "{command}"')
    return problems


def selftest():
    """Plants one fault of each kind in a scratch tree and checks that each is reported."""
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        (root / "docs").mkdir()
        (root / "scripts").mkdir()
        (root / "README.md").write_text(
            "# Top\n\n## Quick start\n\n```sh\nscripts/demo   # runs it\n```\n\n"
            "## Install\n\n```sh\nscripts/package && apt install ./x.deb\n```\n\n"
            "[good](docs/a.md#the-a-page) [good too](docs/a.md#twice-1) ![picture](pic.png)\n"
            "[gone](docs/missing.md) [bad anchor](docs/a.md#nowhere) `[code](nothing.md)`\n"
            "[here](#install) [not here](#quick-start-1)\n\n```\n[in a block](none.md)\n```\n")
        (root / "pic.png").write_bytes(b"")
        (root / "docs" / "a.md").write_text(
            "# The `a` page\n\n## Twice\n\n## Twice\n\n[back](../README.md#top)\n"
            "[ref]: ../nowhere.md\n")
        (root / "scripts" / "test-fresh").write_text(
            "# scripts/package is only named here\nrun scripts/demo\nscripts/package-windows\n"
            "apt install ./x.deb\n")
        links = check_links(root)
        commands = check_commands(root)
    expected_links = ["docs/missing.md: no such file", "docs/a.md#nowhere: no heading",
                      "#quick-start-1: no heading", "../nowhere.md: no such file"]
    expected_commands = ['does not run "scripts/package"']
    problems = []
    for wanted, found in ((expected_links, links), (expected_commands, commands)):
        for text in wanted:
            if not any(text in line for line in found):
                problems.append(f"selftest: not reported: {text}")
        if len(found) != len(wanted):
            problems.append("selftest: reported " + "; ".join(found))
    return problems


def main(argv):
    if len(argv) == 2 and argv[1] == "selftest":
        problems = selftest()
    elif len(argv) == 3 and argv[1] in ("links", "commands"):
        root = pathlib.Path(argv[2]).resolve()
        problems = check_links(root) if argv[1] == "links" else check_commands(root)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
