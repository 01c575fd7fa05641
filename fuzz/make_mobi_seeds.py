#!/usr/bin/env python3
"""Writes a seed of the MOBI fuzzer beside palmdoc.bin: a small MOBI6 book whose text is HUFF/CDIC compressed,
with codes of 1, 3, 13 and 16 bits (some found by the first-byte table, some by the lowest code of each length)
and a phrase that is itself compressed. Usage: make_mobi_seeds.py FOLDER"""
import argparse
import os
import struct

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("folder")
folder = parser.parse_args().folder
os.makedirs(folder, exist_ok=True)


def huff_record():
    # Codes starting with 1 are 1 bit, with 01 3 bits; codes starting with 00 pass lengths 4 to 12 (their lowest
    # codes begin with 01) and are 13 bits (lowest 0011111111110) or 16 bits (lowest 0).
    r = b'HUFF' + struct.pack('>III', 24, 24, 24 + 1024) + b'\0' * 8
    for prefix in range(256):
        r += struct.pack('>I', (1 << 8) | 0x80 | 1 if prefix >= 0x80 else (4 << 8) | 0x80 | 3 if prefix >= 0x40 else 3)
    for length in range(1, 33):
        lowest, highest = {3: (2, 4), 13: (2046, 2050), 14: (4092, 0), 15: (8184, 0), 16: (0, 6)}.get(length, (0, 0))
        if 4 <= length <= 12:
            lowest = 1 << (length - 2)
        r += struct.pack('>II', lowest, highest)
    return r


def bits(s):
    s += '0' * (-len(s) % 8)
    return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))


CODES = ['1', '011', '010', '0011111111111', '0011111111110', '0000000000000001', '0000000000000000']
PHRASES = [(b'a', True), (b'<p>', True), (b'text ', True), (bits(CODES[0] + CODES[2] + CODES[1]), False),
           (b'</p>', True), (b'<mbp:pagebreak/>', True), (b'e', True)]


def cdic_record():
    offsets, data = b'', b''
    for phrase, decoded in PHRASES:
        offsets += struct.pack('>H', 2 * len(PHRASES) + len(data))
        data += struct.pack('>H', len(phrase) | (0x8000 if decoded else 0)) + phrase
    return b'CDIC' + struct.pack('>III', 16, len(PHRASES), 8) + offsets + data


def record0(text_records, text_length, huff_at):
    r = bytearray(16 + 232)
    struct.pack_into('>HHIHHHH', r, 0, 17480, 0, text_length, text_records, 4096, 0, 0)
    r[16:20] = b'MOBI'
    struct.pack_into('>I', r, 20, 232)
    struct.pack_into('>I', r, 28, 65001)
    struct.pack_into('>I', r, 36, 6)
    for at in (80, 108, 244):
        struct.pack_into('>I', r, at, 0xFFFFFFFF)
    struct.pack_into('>II', r, 112, huff_at, 2)
    return bytes(r)


def database(records):
    head = bytearray(78)
    head[0:9] = b'HUFF_Book'
    head[60:68] = b'BOOKMOBI'
    struct.pack_into('>H', head, 76, len(records))
    offset = 78 + 8 * len(records) + 2
    for r in records:
        head += struct.pack('>II', offset, 0)
        offset += len(r)
    return bytes(head) + b'\0\0' + b''.join(records)


text = [bits(''.join(CODES[i] for i in (1, 3, 2, 6, 4, 5, 1, 3, 4))), bits(''.join(CODES[i] for i in (1, 2, 0, 4)))]
with open(os.path.join(folder, 'huff.bin'), 'wb') as f:
    f.write(database([record0(len(text), 0, 1 + len(text))] + text + [huff_record(), cdic_record()]))
