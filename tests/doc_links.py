#!/usr/bin/env python3
"""Checks the relative links of Markdown files.

    doc_links.py FILE.md...

Every link or image whose target is not a URL must name a file or folder
that exists, relative to the page that holds it; a target with a fragment
(page.md#heading, or #heading on the same page) must name a heading of that
Markdown page, by the anchor GitHub makes of it. Links in code (fenced
blocks and `spans`) are text, not links. Prints each broken link as
FILE:LINE: TARGET: WHY and exits with 1 when there is one.
"""
import os
import re
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
# [text](target) and ![alt](target), the target up to a blank or ")"; an
# optional title after it is ignored.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
URL = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def lines_outside_code(path):
    """(line number, text) of each line outside fenced code blocks."""
    fence = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            match = FENCE.match(line)
            if match:
                if fence is None:
                    fence = match.group(1)
                elif match.group(1) == fence:
                    fence = None
                continue
            if fence is None:
                yield number, line.rstrip("\n")


def slug(text):
    """The anchor GitHub gives a heading: its text without markup, in lower
    case, punctuation but hyphens and underscores dropped, each blank a
    hyphen."""
    text = CODE_SPAN.sub(lambda m: m.group(2), text)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link's text stays
    text = re.sub(r"[*]|(?<!\w)_|_(?!\w)", "", text)  # emphasis marks
    text = text.lower()
    return "".join(c if c.isalnum() or c in "-_" else "-" if c == " " else "" for c in text)


def anchors(path, cache={}):
    """Every heading anchor of a Markdown page, repeated ones numbered as
    GitHub numbers them (name, name-1, name-2...)."""
    if path not in cache:
        found, seen = set(), {}
        for _, line in lines_outside_code(path):
            match = HEADING.match(line)
            if match:
                base = slug(match.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else f"{base}-{count}")
        cache[path] = found
    return cache[path]


def targets(path):
    for number, line in lines_outside_code(path):
        match = REFERENCE.match(line)
        if match:
            yield number, match.group(1)
            continue
        text = CODE_SPAN.sub(lambda m: "`" + "x" * len(m.group(2)) + "`", line)
        for match in INLINE.finditer(text):
            yield number, match.group(1)


def check(path):
    broken = []
    for number, target in targets(path):
        if URL.match(target):
            continue
        file_part, _, fragment = target.partition("#")
        where = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(where):
            broken.append((number, target, "no such file"))
        elif fragment:
            if not where.endswith(".md") or os.path.isdir(where):
                broken.append((number, target, "a fragment of a page that is not Markdown"))
            elif fragment not in anchors(where):
                broken.append((number, target, f"no heading #{fragment} in {os.path.relpath(where)}"))
    return broken


def main(paths):
    failed = False
    for path in paths:
        for number, target, why in check(path):
            print(f"{path}:{number}: {target}: {why}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
