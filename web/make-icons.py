#!/usr/bin/env python3
"""Writes the home-screen icons of the web app (icon-192.png, icon-512.png) into the folder given:
three coloured balls on the sky colour, drawn here so that no image file needs to be kept."""
import struct
import sys
import zlib

SKY = (140, 199, 255)
BALLS = [((0.30, 0.62), 0.17, (255, 56, 77)), ((0.70, 0.62), 0.17, (255, 148, 26)),
         ((0.50, 0.34), 0.17, (64, 170, 255))]


def pixel(u, v):
    for (cx, cy), r, colour in BALLS:
        d = ((u - cx) ** 2 + (v - cy) ** 2) ** 0.5
        if d <= r:
            # Two flat tones (a lit cap and the body) keep the file a few kilobytes.
            lit = (u - cx + 0.06) ** 2 + (v - cy + 0.06) ** 2 < (0.45 * r) ** 2
            return tuple(min(255, int(c * 1.25)) for c in colour) if lit else colour
    return SKY


def png(size):
    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in pixel((x + 0.5) / size, (y + 0.5) / size))
                    for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    for size in (192, 512):
        with open("%s/icon-%d.png" % (sys.argv[1], size), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
