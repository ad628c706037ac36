#!/usr/bin/python3
"""cmake/installed_doc.py on a table of Markdown: a guide as the Debian package installs it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from installed_doc import installed_doc  # noqa: E402

INSTALLED = {"README.md", "flightgear.md", "panel-cfg.md"}

# (what, the source's text, the installed text)
CASES = [
    ("the program and the panels where they are installed",
     "Run `build/panelhost run panels/jetpanel.ini --serve 8080`.\n",
     "Run `panelhost run /usr/share/jetpanel/panels/jetpanel.ini --serve 8080`.\n"),
    ("the protocol file and a panel's module folder",
     "Copy `flightgear/jetpanel.xml`.\n\n```ini\nmodules = ../build/modules\n```\n",
     "Copy `/usr/share/jetpanel/flightgear/jetpanel.xml`.\n\n```ini\nmodules = /usr/lib/jetpanel/modules\n```\n"),
    ("a link to an installed guide, its words its path",
     "See [docs/panel-cfg.md](docs/panel-cfg.md#windows) and [the README](../README.md).\n",
     "See [panel-cfg.md](panel-cfg.md#windows) and [the README](README.md).\n"),
    ("a link to a page that is not installed keeps its words; a picture goes",
     "The [x87 notes](docs/x87.md) say so.\n\n![The panel](docs/panel.png)\n\nEnd.\n",
     "The x87 notes say so.\n\nEnd.\n"),
    ("a section about the source is left out, to the next heading of its level",
     "# T\n\n## For developers\n\nText.\n\n### Deeper\n\nMore.\n\n## Licences\n\nMIT.\n",
     "# T\n\n## Licences\n\nMIT.\n"),
    ("a block naming the source tree goes, with the line leading into it",
     "Start.\n\nOne command does it all:\n\n```sh\nscripts/fly.sh\n```\n\nThen this.\n",
     "Start.\n\nThen this.\n"),
    ("one list item of the source goes, the others stay",
     "- **A**: `out/panel.png`\n- **B**: `panelhost run x.ini`\n",
     "- **B**: `panelhost run x.ini`\n"),
    ("an address or a path that only looks like one stays",
     "Open http://127.0.0.1:8080/view/radios and `/usr/share/games/flightgear`.\n",
     "Open http://127.0.0.1:8080/view/radios and `/usr/share/games/flightgear`.\n"),
]


class InstalledDoc(unittest.TestCase):
    def test_table(self):
        for what, source, installed in CASES:
            with self.subTest(what):
                self.assertEqual(installed_doc(source, INSTALLED), installed)


if __name__ == "__main__":
    unittest.main()
