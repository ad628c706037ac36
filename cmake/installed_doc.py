#!/usr/bin/python3
"""A user guide as the Debian package installs it in /usr/share/doc/jetpanel: the same text, every
paragraph of it, with the paths of the installed files.

  installed_doc.py IN OUT INSTALLED_NAME...
  installed_doc.py --example IN OUT INSTALLED_NAME...

--example: a panel or a scenario as installed in /usr/share/jetpanel/panels, its comments and its
module folder rewritten the same way (a guide it names is /usr/share/doc/jetpanel/X.md).

- build/panelhost is panelhost; panels/ and flightgear/jetpanel.xml are under /usr/share/jetpanel;
  a panel's module folder (../build/modules, build/modules) is /usr/lib/jetpanel/modules.
- A section about building from the source ("The two commands", "For developers", "Put the gauges
  into the simulator": the .gau files are in the zip, not in the package) is left out whole, to
  the next heading of its level.
- Any other paragraph, list item or code block is kept. One that speaks of the source tree in a
  way no path rewrite can mend carries its installed text in the guide itself, in a comment just
  before it, which a reader of the source does not see:

      <!-- installed:
      The text an installed user reads instead.
      -->
      The text of the source tree, naming scripts/fly.sh.

  A block that still names the source tree after its rewrites, without such a text, is an error:
  the guide must say it for both readers.
- A link to one of the INSTALLED_NAMEs (docs/X.md, ../README.md, docs/X.png) points at the file
  beside it; a link to a page that is not installed keeps its words only.
"""
import os
import re
import sys

LEFT_OUT_SECTIONS = {"The two commands", "For developers", "Put the gauges into the simulator"}
SOURCE_ONLY = re.compile(r"(?<![\w/.-])(scripts|tests|host|dist|out|build|build-[\w-]+|cmake|docs)/|\bctest\b")
REWRITES = [
    (re.compile(r"(?<![\w/.])build/panelhost\b"), "panelhost"),
    (re.compile(r"(?<![\w/.])(\.\./)?build/modules\b"), "/usr/lib/jetpanel/modules"),
    (re.compile(r"(?<![\w/.])panels/"), "/usr/share/jetpanel/panels/"),
    (re.compile(r"(?<![\w/.])flightgear/jetpanel\.xml"), "/usr/share/jetpanel/flightgear/jetpanel.xml"),
    (re.compile(r"(?<![\w/.])tests/data/author-panel/"), "/usr/share/jetpanel/examples/author-panel/"),
]
DOC_PATH = re.compile(r"(?<![\w/.])(?:\.\./)?(?:docs/)?([\w-]+\.(?:md|png))\b")
LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")
INSTALLED_TEXT = re.compile(r"<!--\s*installed( above)?:\s*(.*?)\s*-->\s*\Z", re.S)


class SourceTreeLeft(Exception):
    """A kept block still names the source tree."""


def blocks(text):
    """Headings, fenced code blocks, list items, comments and paragraphs: each a list of lines, and
    the line (from 1) where it starts."""
    out, current, start, fence, comment = [], [], 0, False, False
    for number, line in enumerate(text.splitlines(), 1):
        if fence or comment:
            current.append(line)
            if fence and line.strip().startswith("```"):
                out.append((start, current))
                current, fence = [], False
            elif comment and "-->" in line:
                out.append((start, current))
                current, comment = [], False
            continue
        if line.strip().startswith("```") or line.lstrip().startswith("<!--"):
            if current:
                out.append((start, current))
            current, start = [line], number
            if line.lstrip().startswith("<!--"):
                if "-->" in line:
                    out.append((start, current))
                    current = []
                else:
                    comment = True
            else:
                fence = True
        elif not line.strip():
            if current:
                out.append((start, current))
            current = []
            out.append((number, [""]))
        elif line.startswith("#") or re.match(r"[-*] |\d+\. ", line):
            if current:
                out.append((start, current))
            current, start = [line], number
        else:
            if not current:
                start = number
            current.append(line)
    if current:
        out.append((start, current))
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
        if image:
            raise SourceTreeLeft(f"the picture {path} is not installed")
        return words
    return LINK.sub(one, line)


def rewrite(text, installed, doc_folder=""):
    """The paths of TEXT as installed; a guide that is installed is DOC_FOLDER/NAME."""
    def doc(m):
        return doc_folder + m.group(1) if m.group(1) in installed else m.group(0)
    lines = []
    for line in text.split("\n"):
        line = relink(line, installed)
        for pattern, replacement in REWRITES:
            line = pattern.sub(replacement, line)
        line = DOC_PATH.sub(doc, line)
        lines.append(line)
    return "\n".join(lines)


def installed_example(text, installed, name="example"):
    out = []
    for number, line in enumerate(text.split("\n"), 1):
        line = rewrite(line, installed, "/usr/share/doc/jetpanel/")
        found = SOURCE_ONLY.search(line)
        if found:
            raise SourceTreeLeft(f"{name}:{number}: names the source tree ({found.group(0)}...)")
        out.append(line)
    return "\n".join(out)


def installed_doc(text, installed, name="guide"):
    # The blocks kept, each [start line, text]; an installed text given in a comment replaces the
    # text of the block after it ("installed:") or before it ("installed above:", where a comment
    # cannot stand before the block: the README's first lines).
    kept, skip_level, before = [], None, None
    for start, block in blocks(text):
        heading = re.match(r"(#+) (.*)", block[0])
        if heading:
            level = len(heading.group(1))
            if skip_level is not None and level <= skip_level:
                skip_level = None
            if heading.group(2).strip() in LEFT_OUT_SECTIONS:
                skip_level = level
        if skip_level is not None:
            continue
        joined = "\n".join(block)
        if joined.lstrip().startswith("<!--"):
            m = INSTALLED_TEXT.match(joined.strip())
            if not m:
                kept.append([start, joined])
            elif m.group(1):
                previous = [b for b in kept if b[1]]
                if not previous:
                    raise SourceTreeLeft(f"{name}:{start}: an installed text with no block before it")
                previous[-1][1] = m.group(2)
            else:
                before = m.group(2)
            continue
        if before is not None and joined:
            joined, before = before, None
        kept.append([start, joined])
    if before is not None:
        raise SourceTreeLeft(f"{name}: an installed text with no block after it")
    out = []
    for start, joined in kept:
        try:
            joined = rewrite(joined, installed)
        except SourceTreeLeft as e:
            raise SourceTreeLeft(f"{name}:{start}: {e}")
        found = SOURCE_ONLY.search(joined)
        if found:
            raise SourceTreeLeft(
                f"{name}:{start}: names the source tree ({found.group(0)}...): say it for an installed user "
                "too, in an <!-- installed: ... --> comment before the block")
        out.append(joined)
    text = "\n".join(out)
    text = re.sub(r"\n{3,}", "\n\n", text).strip() + "\n"
    return text


def main():
    args = sys.argv[1:]
    example = args[:1] == ["--example"]
    if example:
        args = args[1:]
    src, out, installed = args[0], args[1], set(args[2:])
    with open(src, encoding="utf-8") as f:
        text = f.read()
    try:
        result = (installed_example if example else installed_doc)(text, installed, src)
    except SourceTreeLeft as e:
        print(f"installed_doc: {e}", file=sys.stderr)
        return 1
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write(result)
    os.replace(out + ".part", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
