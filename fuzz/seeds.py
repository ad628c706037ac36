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

# Scenario files: the demo flight, every command, and faults found before.
for flight in sorted((root.parent / "panels").glob("*.flight")):
    put("scenario", flight.read_bytes(), flight.stem)
scenarios = {
    "every_command": "duration 1:30\nlinear TOK_AIRSPEED\nangle TOK_HEADING\nstep TOK_NAV_SOURCE\n"
                     "0 set TOK_AIRSPEED=100 TOK_HEADING=350 TOK_NAV_SOURCE=1\n10 set TOK_HEADING=10\n"
                     "0:05.5 click 10 20 repeat 3 every 0.5\n6 click vemo.com 30 40\n7 select 4\n"
                     "8 fail electrical\n9 restore electrical\n",
    "long_repeat": "1 click 10 10 repeat 1000 every 86400\n",
    "huge_times": "86400 set TOK_AIRSPEED=1\n86401 set TOK_AIRSPEED=2\n1e308 select 1\n",
    "bad_bytes": "1 set TOK_\xff\x1b=1\n\xc3\xa9 click 1 1\n1 frob\n",
}
for name, text in scenarios.items():
    put("scenario", text, name)

# FlightGear protocol files: ours, the tests' recorder, and faults.
xml = (root.parent / "flightgear" / "jetpanel.xml").read_text()
put("flightgear_protocol", xml, "jetpanel")
put("flightgear_protocol", (root.parent / "tests" / "data" / "flightgear" / "panelrec.xml").read_bytes(), "panelrec")
protocols = {
    "doctype": "<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY a \"aaaa\">]>\n<PropertyList/>",
    "include": "<PropertyList include=\"other.xml\"/>",
    "binary": "<PropertyList><generic><output><binary_mode>true</binary_mode></output></generic></PropertyList>",
    "chunks": "<PropertyList><generic><output><line_separator>\\r\\n</line_separator><var_separator>tab"
              "</var_separator><chunk><node>/a[0]/b</node><type>fixed</type><factor>1e-300</factor>"
              "<offset>-5</offset><format>%s%n</format></chunk><chunk><node>/c</node><type>string</type>"
              "</chunk></output><input><var_separator>,</var_separator><chunk><node>/d</node><type>int</type>"
              "<relative>true</relative><min>0</min><max>360</max><wrap>true</wrap></chunk><chunk><node>/e"
              "</node><type>bool</type></chunk></input></generic></PropertyList>",
}
for name, text in protocols.items():
    put("flightgear_protocol", text, name)

# FlightGear lines: protocol pick, block pattern, then the stream.
output = xml[xml.index("<output>"):xml.index("</output>")]
columns = output.count("<chunk>")
preamble = output[output.index("<preamble>") + 10:output.index("</preamble>")].replace("\\n", "\n")
row = lambda t: ",".join([str(t)] + ["%d" % ((t * 7 + i) % 50) for i in range(1, columns)]) + "\n"
put("flightgear_lines", bytes([0, 0x55]) + (preamble + row(0) + row(0.1) + "\n" + row(0.2)).encode(), "ours")
recording = (root.parent / "tests" / "data" / "flightgear" / "c172p-ksfo-turns.csv").read_text().splitlines()
put("flightgear_lines", bytes([0, 0xFF]) + ("\n".join(recording[:8]) + "\n").encode(), "other_protocol")
lines = {
    "tabs": bytes([1, 0x0F]) + b"0\t12.5\t1\n0.5\t14\t0\n1\tnan\t1\n2\t1e308\t1\n\x01\x02\n",
    "crlf": bytes([2, 0xA5]) + b"time;speed\r\n0;1;1\r\n1;2;0\r\n\r\n2;3\r\nend\r\n",
    "pipes": bytes([3, 0x33]) + b"<<1||2||1|3||4||0|x||y|>>",
    "long": bytes([1, 0x01]) + b"0\t1\t1\n" + b"9" * 20000 + b"\n1\t2\t0",
}
for name, data in lines.items():
    put("flightgear_lines", data, name)

# The live server's POST bodies: request pick, then the body.
bodies = [(0, '{"x":10.5,"y":20}'), (0, '{"x":-1,"y":5}'), (0, '{"x":1e309,"y":0}'), (0, '{"x":"1","y":2}'),
          (1, '{"selection":4}'), (1, '{"selection":18446744073709551615}'), (1, '{"selection":-1}'),
          (1, '{"selection":2147483648}'), (2, '{"paused":true}'), (2, '{"paused":0}'), (2, '[true]'),
          (2, '{"paused":false,"paused":true}'), (0, '{"x":1,"y":2'), (1, '"\\ud800"')]
for selector, text in bodies:
    put("live_requests", bytes([selector]) + text.encode())

# A panel's windows: after a [panel] header (first byte below 128), or a
# simulator's panel.cfg (128 and above).
ini = (root.parent / "panels" / "jetpanel.ini").read_text()
put("panel_windows", b"\0" + ini[ini.index("[window]"):].encode(), "jetpanel_windows")
windows = {
    "every_key": "[window]\nid = 300\nposition = -10, 20\nsize = 384, 154\nvisible = no\ncolour = 0x202020\n"
                 "background = back.bmp\n[gauge]\nmodule = a\nname = b\nwindow = 300\nposition = 1, 2\n",
    "faults": "[window]\nid = 0\n[window]\nid = 300\nid = 300\nsize = 0, 5\nvisible = maybe\n\xff = 1\n"
              "[gauge]\nmodule = a\nname = b\nposition = 0, 0\nwindow = 301\n",
}
for name, text in windows.items():
    put("panel_windows", b"\0" + text.encode("latin-1"), name)
cfgs = {
    "titles": "[Window Titles]\nWindow00=Main Panel\nWindow01=TACAN\n\n[Window00]\nsize_mm=1316,860\n"
              "position=0\nvisible=1\nBACKGROUND_COLOR=48,52,56\ngauge00=jetpanel!vemo.oilp, 10,12,178\n\n"
              "[Window01]\nsize_mm=384,154\nposition=8\nvisible=0\nident=300\n"
              "gauge00=jetpanel!vemo.tacan, 0,0,384\n",
    "faults": "[Window Titles]\nWindow99=x\n[Window99]\nsize_mm=0,0\nident=0\ngauge00=\xff!\n[Window00]\n",
}
for name, text in cfgs.items():
    put("panel_windows", b"\x80" + text.encode("latin-1"), "cfg_" + name)

# The live server's session layer: one connection's bytes.
host = "Host: 127.0.0.1:1\r\n"
ws_key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
upgrade = "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + ws_key + "\r\n"
text_frame = b"\x81\x81\x01\x02\x03\x04" + bytes([ord("x") ^ 1])
close_frame = b"\x88\x80\x01\x02\x03\x04"
sessions = {
    "get": "GET / HTTP/1.1\r\nHost: a\r\n\r\n",
    "pipelined": "GET / HTTP/1.1\r\nHost: a\r\n\r\nPOST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc"
                 "GET /nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
    "chunked": "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
    "xchunked": "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: xchunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
    "two_hosts": "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
    "http10_keepalive": "GET / HTTP/1.0\r\nHost: a\r\nConnection: keep-alive\r\n\r\nGET / HTTP/1.0\r\nHost: a\r\n\r\n",
    "deferred": "GET /defer HTTP/1.1\r\nHost: a\r\n\r\nGET /late HTTP/1.1\r\nHost: a\r\n\r\n",
    "stream": "GET /stream HTTP/1.1\r\nHost: a\r\n\r\n",
    "throws": "GET /throw HTTP/1.1\r\nHost: a\r\n\r\n",
    "foreign": "POST / HTTP/1.1\r\nHost: evil\r\nOrigin: http://evil\r\n\r\n",
    "http09": "GET /\r\n\r\n",
}
for name, text in sessions.items():
    put("http_session", text.encode(), name)
put("http_session", upgrade.encode() + text_frame + text_frame + close_frame, "websocket")
put("http_session", upgrade.encode() + b"\x81\xff" + b"\xff" * 12, "websocket_huge_length")

# Module strings on their way out as JSON: the cut, then the gauge's name
# and the module's.
for name, data in {"western": b"\x0fFixture \xe9cran \x80\x81mod\xe9.gau",
                   "utf8": b"\x06\xc3\xa9cran\xe2\x82\xacmod", "broken": b"\x02\xc3\xed\xa0\x80\xf4\x90"}.items():
    put("module_text_json", data, name)

# PE32 files whose tables claim far more work than their size: shared
# import lookup tables, long resource names, resource types sharing one
# directory, one data entry behind many resources. The reader refuses each
# within its bounds (host/core/pe_file.h).
def pe32(section, imports=0, resources=0):
    header = bytearray(0x200)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x40)
    struct.pack_into("<IHH12xHH", header, 0x40, 0x4550, 0x014C, 1, 224, 0x2102)
    struct.pack_into("<H", header, 0x58, 0x10B)
    struct.pack_into("<I", header, 0x58 + 28, 0x10000000)
    struct.pack_into("<I", header, 0x58 + 60, 0x200)
    struct.pack_into("<I", header, 0x58 + 92, 16)
    struct.pack_into("<II", header, 0x58 + 104, imports, 40 if imports else 0)
    struct.pack_into("<II", header, 0x58 + 112, resources, len(section) - (resources - 0x1000) if resources else 0)
    struct.pack_into("<8sIIII", header, 0x58 + 224, b".data", len(section), 0x1000, len(section), 0x200)
    return bytes(header) + section


def shared_imports(descriptors, functions):
    """Descriptors of DLLs of their own names, sharing one lookup table."""
    lookup = 0x1000 + 20 * (descriptors + 1)
    function = lookup + 4 * (functions + 1)
    dlls = function + 4
    b = b"".join(struct.pack("<IIIII", lookup, 0, 0, dlls + 10 * i, lookup) for i in range(descriptors)) + bytes(20)
    b += struct.pack("<I", function) * functions + bytes(4) + b"\0\0f\0"
    b += b"".join(b"D%05d.dl\0" % i for i in range(descriptors))
    return pe32(b, imports=0x1000)


def directory(named, numbered):
    return bytes(12) + struct.pack("<HH", named, numbered)


def long_name(length):
    """Bitmap named by 'length' characters, of 4 bytes."""
    lang = 0x30 + 2 + 2 * length
    data = lang + 24
    return pe32(directory(0, 1) + struct.pack("<II", 2, 0x80000018) + directory(1, 0) +
                struct.pack("<II", 0x80000030, 0x80000000 + lang) + struct.pack("<H", length) +
                "a".encode("utf-16-le") * length + directory(0, 1) + struct.pack("<II", 0, data) +
                struct.pack("<IIII", 0x1000 + data + 16, 4, 0, 0) + b"dddd", resources=0x1000)


def shared_directory(types, size):
    """Types that all point at one name directory: one bitmap for each."""
    names = 16 + 8 * types
    language = names + 24
    data = language + 24
    b = directory(0, types) + b"".join(struct.pack("<II", i + 1, 0x80000000 + names) for i in range(types))
    b += directory(0, 1) + struct.pack("<II", 1, 0x80000000 + language) + directory(0, 1) + struct.pack("<II", 0, data)
    return pe32(b + struct.pack("<IIII", 0x1000 + data + 16, size, 0, 0) + b"d" * size, resources=0x1000)


def shared_data(types, size):
    names = 16 + 8 * types
    languages = names + 24 * types
    data = languages + 24 * types
    b = directory(0, types) + b"".join(struct.pack("<II", i + 1, 0x80000000 + names + 24 * i) for i in range(types))
    b += b"".join(directory(0, 1) + struct.pack("<II", 1, 0x80000000 + languages + 24 * i) for i in range(types))
    b += (directory(0, 1) + struct.pack("<II", 0, data)) * types
    return pe32(b + struct.pack("<IIII", 0x1000 + data + 16, size, 0, 0) + b"d" * size, resources=0x1000)


put("pe_file", shared_imports(300, 8), "import_descriptors")
put("pe_file", shared_imports(5, 900), "imported_functions")
put("pe_file", long_name(300), "long_resource_name")
put("pe_file", shared_directory(8, 512), "shared_resource_directory")
put("pe_file", shared_data(64, 512), "shared_resource_data")
put("pe_file", pe32(b"\0" * 64), "no_tables")

# A detent count that no int can negate, from a bound relative axis.
put("input_bindings", struct.pack("<qqHHi", 0, 0, 2, 7, -2**31) + struct.pack("<qqHHi", 0, 0, 0, 0, 0), "int_min_detents")
