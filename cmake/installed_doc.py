#!/usr/bin/python3
"""A user guide as the Debian package installs it in /usr/share/doc/jetpanel: the same text with
the paths of the installed files, and without what only the source tree has.

  installed_doc.py IN OUT INSTALLED_NAME...

- build/panelhost is panelhost; panels/ and flightgear/jetpanel.xml are under /usr/share/jetpanel;
  a panel's "modules = ../build/modules" is /usr/lib/jetpanel/modules.
- A section about building or the source ("The two commands", "For developers", "Put the gauges
  into the simulator": the .gau files are in the zip, not in the package) is left out, and so is
  any paragraph, list item or code block that still names the source tree (scripts/, tests/,
  host/, dist/, out/, the README's top commands).
- A link to one of the INSTALLED_NAMEs (docs/X.md, ../README.md) points at the file beside it; a
  link to a page that is not installed keeps its text only; a picture that is not installed is
  left out.
"""
import os
import re
import sys

LEFT_OUT_SECTIONS = {"The two commands", "For developers", "Put the gauges into the simulator"}
SOURCE_ONLY = re.compile(r"(?<![\w/.])(scripts|tests|host|dist|out|build|cmake|docs)/|\bctest\b|scripts/")
REWRITES = [
    (re.compile(r"(?<![\w/.])build/panelhost\b"), "panelhost"),
    (re.compile(r"modules = \.\./build/modules"), "modules = /usr/lib/jetpanel/modules"),
    (re.compile(r"(?<![\w/.])panels/"), "/usr/share/jetpanel/panels/"),
    (re.compile(r"(?<![\w/.])flightgear/jetpanel\.xml"), "/usr/share/jetpanel/flightgear/jetpanel.xml"),
]
LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")


def blocks(text):
    """Headings, fenced code blocks, list items and paragraphs, each a list of lines."""
    out, current, fence = [], [], False
    for line in text.splitlines():
        if fence:
            current.append(line)
            if line.strip().startswith("```"):
                out.append(current)
                current, fence = [], False
            continue
        if line.strip().startswith("```"):
            if current:
                out.append(current)
            current, fence = [line], True
        elif not line.strip():
            if current:
                out.append(current)
            current = []
            out.append([""])
        elif line.startswith("#") or re.match(r"[-*] |\d+\. ", line):
            if current:
                out.append(current)
            current = [line]
        else:
            current.append(line)
    if current:
        out.append(current)
    return out


def relink(line, installed):
    def one(m):
        image, words, target = m.group(1), m.group(2), m.group(3)
        if re.match(r"[a-z]+:", target) or target.startswith("#"):
            return m.group(0)
        path, _, anchor = target.partition("#")
        name = os.path.basename(path)
        if name in installed:
            words = words.replace(path, name)  # [docs/x.md](docs/x.md): its words are its path
            return f"{image}[{words}]({name}{'#' + anchor if anchor else ''})"
        return "" if image else words
    return LINK.sub(one, line)


def installed_doc(text, installed):
    kept, skip_level = [], None
    for block in blocks(text):
        heading = re.match(r"(#+) (.*)", block[0])
        if heading:
            level = len(heading.group(1))
            if skip_level is not None and level <= skip_level:
                skip_level = None
            if heading.group(2).strip() in LEFT_OUT_SECTIONS:
                skip_level = level
        if skip_level is not None:
            continue
        lines = []
        for line in block:
            line = relink(line, installed)
            for pattern, replacement in REWRITES:
                line = pattern.sub(replacement, line)
            lines.append(line)
        joined = "\n".join(lines)
        if SOURCE_ONLY.search(joined) or (block != [""] and not joined.strip()):
            # What led into the block ("One command does it all:") goes with it.
            while kept and not kept[-1].strip():
                kept.pop()
            if kept and kept[-1].rstrip().endswith(":") and not kept[-1].startswith("#"):
                kept.pop()
            kept.append("")
            continue
        kept.append(joined)
    text = "\n".join(kept)
    text = re.sub(r"\n{3,}", "\n\n", text).strip() + "\n"
    return text


def main():
    src, out, installed = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    with open(src, encoding="utf-8") as f:
        text = f.read()
    with open(out, "w", encoding="utf-8") as f:
        f.write(installed_doc(text, installed))


if __name__ == "__main__":
    main()
