#!/usr/bin/python3
"""cmake/installed_doc.py on a table of Markdown: a guide as the Debian package installs it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from installed_doc import SourceTreeLeft, installed_doc, installed_example  # noqa: E402

INSTALLED = {"README.md", "flightgear.md", "panel-cfg.md", "panel.png"}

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
    ("a link to a page that is not installed keeps its words",
     "The [x87 notes](docs/x87.md) say so.\n\n![The panel](docs/panel.png)\n\nEnd.\n",
     "The x87 notes say so.\n\n![The panel](panel.png)\n\nEnd.\n"),
    ("a section about the source is left out, to the next heading of its level",
     "# T\n\n## For developers\n\nText.\n\n### Deeper\n\nMore.\n\n## Licences\n\nMIT.\n",
     "# T\n\n## Licences\n\nMIT.\n"),
    ("a block of the source tree gives way to the installed text before it",
     "Start.\n\n<!-- installed:\nRun `panelhost` by hand.\n-->\n```sh\nscripts/fly.sh\n```\n\nThen this.\n",
     "Start.\n\nRun `panelhost` by hand.\n\nThen this.\n"),
    ("or to the installed text after it, where nothing can stand before it",
     "```sh\nscripts/run.sh\n```\n<!-- installed above:\n`man panelhost`\n-->\n\nMore.\n",
     "`man panelhost`\n\nMore.\n"),
    ("every list item stays, its paths those installed",
     "- **A**: `build/panelhost render`\n- **B**: `panelhost run x.ini`\n",
     "- **A**: `panelhost render`\n- **B**: `panelhost run x.ini`\n"),
    ("an address or a path that only looks like one stays",
     "Open http://127.0.0.1:8080/view/radios and `/usr/share/games/flightgear`.\n",
     "Open http://127.0.0.1:8080/view/radios and `/usr/share/games/flightgear`.\n"),
]


class InstalledDoc(unittest.TestCase):
    def test_table(self):
        for what, source, installed in CASES:
            with self.subTest(what):
                self.assertEqual(installed_doc(source, INSTALLED), installed)

    def test_what_no_rewrite_mends_is_an_error(self):
        cases = [
            ("a block that names the source tree", "Run `scripts/fly.sh`.\n", "guide:1: names the source tree"),
            ("a picture that is not installed", "![x](docs/other.png)\n", "guide:1: the picture docs/other.png"),
            ("an installed text with nothing after it", "Text.\n\n<!-- installed: X -->\n", "no block after it"),
        ]
        for what, source, message in cases:
            with self.subTest(what):
                with self.assertRaises(SourceTreeLeft) as caught:
                    installed_doc(source, INSTALLED)
                self.assertIn(message, str(caught.exception))

    def test_an_example_panel(self):
        source = "# build/panelhost run panels/oil.ini -o oil.png\n# README.md says more\nmodules = ../build/modules\n"
        self.assertEqual(installed_example(source, INSTALLED),
                         "# panelhost run /usr/share/jetpanel/panels/oil.ini -o oil.png\n"
                         "# /usr/share/doc/jetpanel/README.md says more\nmodules = /usr/lib/jetpanel/modules\n")
        with self.assertRaises(SourceTreeLeft):
            installed_example("# see docs/rendering.md\n", INSTALLED)


if __name__ == "__main__":
    unittest.main()
