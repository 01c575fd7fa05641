#!/usr/bin/env python3
"""Writes zlib-made DEFLATE streams for the decoder's round-trip tests into BUILD/zipfixtures:
N.raw (original), N.deflate (raw stream), N.zlib (with zlib header and trailer), and index.txt with one line
per case: N level strategy size."""
import argparse, os, random, zlib

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", help="the build folder")
out = os.path.join(parser.parse_args().build, "zipfixtures")
os.makedirs(out, exist_ok=True)
rnd = random.Random(3)
words = ('lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et '
         'dolore magna aliqua page chapter comic archive reader').split()
text = ' '.join(rnd.choice(words) for _ in range(60000)).encode()
source = b''.join(b'int f%d(int x) { return x * %d + g(x, "%s"); }\n' % (i, i % 97, rnd.choice(words).encode())
                  for i in range(6000))
noise = rnd.randbytes(200000)
skewed = bytes(min(255, int(rnd.expovariate(0.05))) for _ in range(150000))
runs = b'a' * 70000 + b'ab' * 4000 + bytes(range(256)) * 40
sets = {
    'empty': b'', 'one': b'x', 'short': b'hello, hello, hello!', 'text': text, 'source': source,
    'noise': noise, 'skewed': skewed, 'runs': runs, 'mixed': text[:50000] + noise[:70000] + runs[:30000],
}
strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
lines, n = [], 0
for name, data in sets.items():
    for level in (0, 1, 6, 9):
        for strategy in strategies:
            if level == 0 and strategy != zlib.Z_DEFAULT_STRATEGY:
                continue
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 9 if level == 9 else 8, strategy)
            raw = c.compress(data) + c.flush()
            open(os.path.join(out, '%d.raw' % n), 'wb').write(data)
            open(os.path.join(out, '%d.deflate' % n), 'wb').write(raw)
            open(os.path.join(out, '%d.zlib' % n), 'wb').write(zlib.compress(data, level))
            lines.append('%d %s %d %d %d' % (n, name, level, strategy, len(data)))
            n += 1
# A stream flushed into many small blocks (sync flushes write empty stored blocks between them).
c = zlib.compressobj(6, zlib.DEFLATED, -15)
parts = []
for i in range(0, len(text), 3000):
    parts.append(c.compress(text[i:i + 3000]) + c.flush(zlib.Z_SYNC_FLUSH if i % 2 else zlib.Z_FULL_FLUSH))
parts.append(c.flush())
open(os.path.join(out, '%d.raw' % n), 'wb').write(text)
open(os.path.join(out, '%d.deflate' % n), 'wb').write(b''.join(parts))
open(os.path.join(out, '%d.zlib' % n), 'wb').write(zlib.compress(text))
lines.append('%d flushed 6 0 %d' % (n, len(text)))
open(os.path.join(out, 'index.txt'), 'w').write('\n'.join(lines) + '\n')
