#!/usr/bin/env python3
"""Writes the benchmark's data sets (each at least 32 MiB) and their raw DEFLATE streams into a folder.

text        English-like prose: a word-pair chain learned from the system's documentation
source      C and C++ headers from /usr/include
binary      Windows executables, DLLs and static libraries of the mingw toolchain
compressed  already-compressed image data: JPEG-like files (biased entropy-coded scan data, stuffed 0xFF bytes)
"""
import argparse, glob, gzip, os, random, sys, zlib

SIZE = 32 << 20
parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("folder")
out = parser.parse_args().folder
os.makedirs(out, exist_ok=True)


def take_files(patterns, limit):
    parts, total = [], 0
    for pattern in patterns:
        for path in sorted(glob.glob(pattern, recursive=True)):
            if total >= limit:
                break
            try:
                if os.path.isfile(path):
                    data = open(path, 'rb').read()
            except OSError:
                continue
            parts.append(data)
            total += len(data)
    return b''.join(parts)


def make_text():
    corpus = []
    for path in sorted(glob.glob('/usr/share/doc/**/*', recursive=True))[:4000]:
        try:
            if path.endswith('.gz'):
                corpus.append(gzip.open(path).read().decode('utf-8', 'ignore'))
            elif os.path.isfile(path) and os.path.getsize(path) < 1 << 20:
                corpus.append(open(path, encoding='utf-8', errors='ignore').read())
        except (OSError, EOFError, zlib.error):
            pass
    words = ' '.join(corpus).split()
    words = [w for w in words if w.isascii() and w.isprintable() and len(w) < 20]
    if len(words) < 1000:
        words = ('the of and to in a is that for it as was with be by on not he this are or his from at which but '
                 'have an they you were her she there their one all we can has been if more when will would who so '
                 'no time people only new other some could into them these two may first then do any like my now '
                 'over such our man me even most made after also did many before must through back years where '
                 'much your way well down should because each just those how too little state good very make world '
                 'still own see men work long get here between both life being under never day same another know '
                 'while last might us great old year off come since against go came right used take three').split()
    chain = {}
    for a, b in zip(words, words[1:]):
        chain.setdefault(a, []).append(b)
    rnd = random.Random(7)
    parts, total, w, line = [], 0, words[0], 0
    while total < SIZE:
        nxt = chain.get(w)
        w = rnd.choice(nxt) if nxt else rnd.choice(words)
        parts.append(w)
        total += len(w) + 1
        line += len(w) + 1
        if line > 72:
            parts.append('\n')
            line = 0
    return ' '.join(parts).replace(' \n ', '\n').encode()[:SIZE + 4096]


def make_source():
    return take_files(['/usr/include/**/*.h', '/usr/include/**/*.hpp', '/usr/include/**/*'], SIZE)


def make_binary():
    roots = ['/usr/x86_64-w64-mingw32', '/usr/lib/gcc/x86_64-w64-mingw32']
    patterns = [r + '/**/*.' + ext for ext in ('exe', 'dll', 'a', 'o') for r in roots]
    data = take_files(patterns, SIZE)
    while len(data) < SIZE and data:
        data += data
    return data


def make_compressed():
    # Photographs as a comic or an e-book holds them: JPEG files. Their entropy-coded scan data is close to
    # random with a mild bias and a zero byte stuffed after every 0xFF; every file starts with the same kind of
    # header and tables. Deflate gains a little on such data and codes it almost only as literals.
    rnd = random.Random(11)
    weights = [64 + (40 if v < 128 else 0) + (30 if v % 16 < 4 else 0) for v in range(256)]
    pool = []
    for v in range(256):
        pool += [v] * weights[v]
    table = bytes(pool[(i * len(pool)) // 256] for i in range(256))
    header = (b'\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x01\x00H\x00H\x00\x00' +
              b'\xff\xdb\x00C\x00' + bytes(range(2, 66)) + b'\xff\xdb\x00C\x01' + bytes(range(3, 67)) +
              b'\xff\xc4\x01\xa2' + bytes((i * 7) % 251 for i in range(418)))
    parts, total = [], 0
    while total < SIZE:
        scan = rnd.randbytes(rnd.randint(100_000, 600_000)).translate(table).replace(b'\xff', b'\xff\x00')
        image = header + rnd.randbytes(12) + scan + b'\xff\xd9'
        parts.append(image)
        total += len(image)
    return b''.join(parts)


for name, make in (('text', make_text), ('source', make_source), ('binary', make_binary),
                   ('compressed', make_compressed)):
    raw_path = os.path.join(out, name + '.raw')
    if not os.path.exists(raw_path):
        data = make()
        if len(data) < SIZE:
            sys.exit('%s: only %d bytes of data' % (name, len(data)))
        open(raw_path + '.tmp', 'wb').write(data)
        os.replace(raw_path + '.tmp', raw_path)
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        open(os.path.join(out, name + '.deflate'), 'wb').write(c.compress(data) + c.flush())
    print(name, os.path.getsize(raw_path), os.path.getsize(os.path.join(out, name + '.deflate')))
