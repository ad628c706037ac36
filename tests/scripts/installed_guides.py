#!/usr/bin/python3
"""Each installed guide against its source: every paragraph, list item and code block of the
source is in the installed guide, its paths aside, except in the sections about building from the
source, and except where the source gives its installed text in an <!-- installed: --> comment, which
is then there instead. Prints what is missing and exits 1.

  installed_guides.py DOC_DIR SOURCE_GUIDE...
"""
import os
import re
import sys

BUILD_SECTIONS = {"The two commands", "For developers", "Put the gauges into the simulator"}
PATH = re.compile(r"[\w.~$/-]*/[\w.~$/-]*|[\w.-]+\.md\b|build/panelhost|\bpanelhost\b")
LINK = re.compile(r"\[([^\]]*)\]\([^)]*\)")


def paragraphs(text):
    """The text's blocks, split at blank lines outside code fences; a comment is a block of its own."""
    out, current, fence, comment = [], [], False, False
    for line in text.splitlines():
        if line.strip().startswith("```") and not comment:
            fence = not fence
        if line.lstrip().startswith("<!--") and not fence:
            if current:
                out.append("\n".join(current))
            current, comment = [], True
        if comment:
            current.append(line)
            if "-->" in line:
                out.append("\n".join(current))
                current, comment = [], False
            continue
        if not line.strip() and not fence:
            if current:
                out.append("\n".join(current))
            current = []
        else:
            current.append(line)
    if current:
        out.append("\n".join(current))
    return out


def shape(block):
    """A block with its paths and link targets replaced, and its lines joined."""
    return " ".join(PATH.sub("PATH", LINK.sub(r"\1", block)).split())


def source_blocks(text):
    """(what must be installed, where) for each block of a source guide."""
    wanted, skip, above = [], None, None
    for block in paragraphs(text):
        heading = re.match(r"(#+) (.*)", block)
        if heading:
            level = len(heading.group(1))
            if skip is not None and level <= skip:
                skip = None
            if heading.group(2).strip() in BUILD_SECTIONS:
                skip = level
        if skip is not None:
            continue
        installed = re.match(r"<!--\s*installed( above)?:\s*(.*?)\s*-->", block, re.S)
        if installed:
            if installed.group(1):
                wanted[-1] = installed.group(2)
            else:
                above = installed.group(2)
            continue
        if block.startswith("<!--"):
            continue
        wanted.append(above if above is not None else block)
        above = None
    return wanted


def main():
    doc, guides = sys.argv[1], sys.argv[2:]
    bad = 0
    for guide in guides:
        name = os.path.basename(guide)
        installed_path = os.path.join(doc, name)
        if not os.path.exists(installed_path):
            print(f"{name}: not installed")
            bad = 1
            continue
        with open(guide, encoding="utf-8") as f:
            wanted = source_blocks(f.read())
        with open(installed_path, encoding="utf-8") as f:
            got = {shape(b) for b in paragraphs(f.read())}
        for block in wanted:
            for part in paragraphs(block):
                if shape(part) not in got:
                    print(f"{name}: the installed guide lacks this paragraph of {guide}:\n  {part[:200]}")
                    bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main())
