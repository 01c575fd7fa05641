"""The tests' image writer: small PNG and BMP files from a pixel function, with the standard library only."""
import struct, zlib


def png(w, h, rgba, level=9):
    """An 8-bit RGBA PNG of w x h pixels; rgba(x, y) gives each pixel as four values 0-255."""
    rows = []
    for y in range(h):
        row = bytearray(b"\0")
        for x in range(w):
            row += bytes(rgba(x, y))
        rows.append(bytes(row))
    def chunk(t, d):
        c = struct.pack(">I", len(d)) + t + d
        return c + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), level)) + chunk(b"IEND", b""))


def bmp(w, h, bgr):
    """A 24-bit bottom-up BMP of one colour (three values blue, green, red)."""
    stride = (w * 3 + 3) & ~3
    data = b"".join(bytes(bgr) * w + b"\0" * (stride - w * 3) for _ in range(h))
    return (b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0) + data)
