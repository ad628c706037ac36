#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/ from the
sources and a native build: small module files made around real bitmaps,
the bitmaps themselves, probe scripts, values and panel files, and the
cases of faults found before. Run it again when a format changes:
    fuzz/seeds.py BUILD_DIR
"""
import ast
import hashlib
import pathlib
import re
import struct
import sys

root = pathlib.Path(__file__).resolve().parent
build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else root.parent / "build")
corpus = root / "corpus"


def container_layout():
    """The constants of framework/resource_container.h, by name without the
    kContainer prefix: numbers as ints, the texts as bytes (with their
    terminating zero, as C++ stores them)."""
    text = (root.parent / "framework" / "resource_container.h").read_text()
    out = {}
    for name, value in re.findall(r"kContainer(\w+)(?:\[\])? = ([^,;]+)", text):
        value = value.strip()
        if value.startswith('"'):
            out[name] = ast.literal_eval("b" + value) + b"\0"
        else:
            out[name] = int(value, 0)
    return out


layout = container_layout()
assert len(layout["Magic"]) == layout["MagicSize"], layout
assert layout["HeaderSize"] == layout["CountAt"] + 4 and layout["EntrySize"] == 16, layout
assert [layout[f + "At"] for f in ("Type", "Id", "Offset", "Length")] == [0, 4, 8, 12], layout
MAGIC, BITMAP, SECTION = layout["Magic"], layout["Bitmap"], layout["Section"].rstrip(b"\0")


def put(target, data, name=None):
    if isinstance(data, str):
        data = data.encode("latin-1")
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / (name or hashlib.sha1(data).hexdigest()[:16])).write_bytes(data)


def dib_of(bmp):
    return bmp[14:]  # a bitmap resource is the file without its 14-byte header


def container(resources):
    """The section .jetpanel.res (framework/resource_container.h): the magic,
    a count, then type, id, offset, length each, then the data."""
    head = MAGIC + struct.pack("<I", len(resources))
    at = len(head) + layout["EntrySize"] * len(resources)
    table, data = b"", b""
    for rtype, rid, blob in resources:
        table += struct.pack("<IIII", rtype, rid, at + len(data), len(blob))
        data += blob
    return head + table + data


def elf(section):
    """The smallest ELF64 file panelhost reads: a header, the section, the
    section names and a table of three sections."""
    names = b"\0.shstrtab\0" + SECTION + b"\0"
    body_at = 64
    names_at = body_at + len(section)
    table_at = (names_at + len(names) + 7) & ~7
    header = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    header += struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 0, table_at, 0, 64, 0, 0, 64, 3, 1)

    def entry(name, stype, offset, size):
        return struct.pack("<IIQQQQIIQQ", name, stype, 0, 0, offset, size, 0, 0, 1, 0)

    out = header + section + names
    out += bytes(table_at - len(out))
    out += entry(0, 0, 0, 0) + entry(1, 3, names_at, len(names)) + entry(11, 1, body_at, len(section))
    return out


bitmaps = sorted((build / "art").glob("elements/bitmap_*.bmp"), key=lambda p: p.stat().st_size)
small = [p for p in bitmaps if p.stat().st_size <= 512]
for p in small:
    put("dib", dib_of(p.read_bytes()), "fixture_" + p.stem)
resources = [(BITMAP, int(p.stem.split("_")[1], 16), dib_of(p.read_bytes())) for p in small]
put("module_resources", elf(container(resources)), "fixture_bitmaps")
put("module_resources", elf(container(resources[:1] + [(6, 1, b"not a bitmap")])), "other_type")
put("module_resources", elf(MAGIC + struct.pack("<I", 0)), "empty_table")
put("module_resources", elf(container(resources)[:40]), "cut_short")
put("module_resources", b"MZ\x90\0" + bytes(60), "windows_gauge")
put("module_resources", b"just some text\n", "text")

scripts = {
    "readme": "install\ninitialize\nset TOK_OIL_PRESSURE 12000   # raw\nupdate\nshow\nclick 20 20\nshow\n",
    "every_command": "query\ninstall 7\ninitialize\nset TOK_HEADING -0\nset 81 nan\nset TOK_NAV_SOURCE 0x2\n"
                     "set TOK_COM_FREQUENCY 4660\nupdate 3\ngenerate 1\ndraw\nclick 5 5\nclick 15 15\n"
                     "select 4\nshow\nkill\nshow\ninstall\nupdate\nshow\n",
    "out_of_order": "update\nkill\nshow\ndraw\ninitialize\ninstall\ninstall\nshow\n",
    "leading_zeros": "install 010\nupdate 010\nclick 010 020\nclick 08 09\nselect 05\nset 0148 1\nshow\n",
    "control_bytes": "jump\x01\x1b[31m\x00\xff\nshow\n",
    "comments_only": "# nothing\n\n   # at all\n",
    "long_line": "install\n" + "a" * 4097 + "\n",
    "values": "install\nset TOK_AIRSPEED inf\nset TOK_AIRSPEED -inf\nset TOK_AIRSPEED 1e308\nset TOK_AIRSPEED 4.9e-324\n"
              "set TOK_NAV_SOURCE -2147483648\nset TOK_NAV_SOURCE 4294967295\nset TOK_NAV_SOURCE 0xFFFFFFFF\nupdate\nshow\n",
    "crlf": "install\r\nupdate\r\nshow\r\n",
}
for name, text in scripts.items():
    put("probe_script", text, name)

values = [(0, "nan"), (0, "-0"), (0, "1e-320"), (0, "0x10"), (0, "1e999"), (0, "5\x009"), (0, " 2"),
          (1, "-2147483648"), (1, "4294967296"), (1, "0x"), (1, "010"), (1, "-0x80000000"),
          (2, "TOK_HEADING"), (2, "081"), (2, "0x51"), (3, "9223372036854775808"), (3, "-9223372036854775808"),
          (3, "08"), (4, "TOK_HEADING=1"), (4, "TOK_NAV_SOURCE = 1.5"), (4, "x\x01=\xff")]
for selector, text in values:
    put("probe_value", bytes([selector]) + text.encode("latin-1"))

for ini in sorted((root.parent / "panels").glob("*.ini")):
    put("panel_file", ini.read_bytes(), ini.stem)
panels = {
    "bom": "\xef\xbb\xbf[panel]\nsize = 10, 10\n",
    "colour_space": "[panel]\nsize = 10, 10\ncolour = 0x 303438\n",
    "every_key": "[panel]\nsize = 300, 200\ncolour = 0x102030\nmodules = .\n[gauge]\nmodule = a\nname = b\n"
                 "position = -5, 7\nwidth = 40\nset = TOK_HEADING=nan\nset = 81=0x10\nselect = -1\n",
    "faults": "[panel]\n[panel]\nsize 1\n[gauge\nkey\n=\nx = \n[other]\n",
}
for name, text in panels.items():
    put("panel_file", text, name)

# The gauge programs: module, then opcode and operands (fuzz/gauges.cpp).
programs = {
    "all_nan": bytes([0, 2, 0, 3, 8, 5, 10, 0, 10, 0, 3, 2, 7]),
    "each_module": bytes([1, 1, 3, 5, 3, 7, 7, 3, 1, 6, 4, 0, 0, 0, 3, 3]),
    "raw_bits": bytes([2, 0, 5]) + bytes(range(0xF0, 0xF8)) + bytes([3, 4, 0, 9, 0xFF] * 2 + [3, 1]),
    "clicks": bytes([3]) + bytes([5, 20, 0, 20, 0, 5, 0xFF, 0xFF, 0, 0x80, 3, 0]) * 3,
}
for name, program in programs.items():
    put("gauges", program, name)
