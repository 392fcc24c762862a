"""check_icons.py ICONS_DIR: the scalable icon is an SVG with a square view
box, and every hicolor PNG exists, decodes as a PNG with alpha and has the
size its directory names."""
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

ICONS = sys.argv[1]
NAME = "so.pexa.git-client"
failures = []

svg = ET.parse(os.path.join(ICONS, NAME + ".svg")).getroot()
view = [float(v) for v in svg.get("viewBox", "").split()]
if svg.tag != "{http://www.w3.org/2000/svg}svg" or len(view) != 4 or view[2] != view[3]:
    failures.append("the SVG has no square viewBox: %r" % svg.get("viewBox"))


def png_info(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, width, height, colour, idat = 8, 0, 0, -1, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            width, height, _, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    zlib.decompress(idat)
    return width, height, colour


for size in (16, 24, 32, 48, 64, 128, 256, 512):
    path = os.path.join(ICONS, "hicolor", "%dx%d" % (size, size), "apps", NAME + ".png")
    try:
        width, height, colour = png_info(path)
    except (OSError, ValueError, zlib.error) as e:
        failures.append("%s: %s" % (path, e))
        continue
    if (width, height) != (size, size):
        failures.append("%s is %dx%d" % (path, width, height))
    if colour not in (4, 6):
        failures.append("%s has no alpha channel (colour type %d)" % (path, colour))

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
