#!/usr/bin/env python3
"""FB2/FB3 fixtures that need deflated entries: an FB3 package whose body inflates to 1 GiB, and a
zipped FB2 (.fbz) with a deflated book. Usage: make_fixtures.py BUILD_DIR"""
import argparse
import os
import zipfile

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", help="the build folder")
out = os.path.join(parser.parse_args().build, "fixtures", "fb2")
os.makedirs(out, exist_ok=True)

bomb = os.path.join(out, "bomb.fb3")
if not os.path.exists(bomb):
    tmp = bomb + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("mimetype", "application/fb3")
        with z.open("fb3/body.xml", "w", force_zip64=True) as f:
            # One short section, then a comment that runs on for a gibibyte.
            f.write(b'<?xml version="1.0"?><fb3-body><section><p>x</p></section><!--')
            chunk = b" " * (1 << 20)
            for _ in range(1024):
                f.write(chunk)
            f.write(b"--></fb3-body>")
    os.replace(tmp, bomb)

book = (b'<?xml version="1.0" encoding="utf-8"?><FictionBook><description><title-info>'
        b'<book-title>Deflated</book-title></title-info></description><body><section><p>'
        + b"word " * 20000 + b"</p></section></body></FictionBook>")
with zipfile.ZipFile(os.path.join(out, "deflated.fbz"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("book.fb2", book)
