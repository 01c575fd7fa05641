# MOBI: a Palm database from memory through the record layer (header, text of every compression, indexes) and
# the book's opening (sections, KF8 assembly, anchors, outline) and its plain-text chapters.
# Seeds: fuzz/make_mobi_seeds.py fuzz/seeds/mobi writes huff.bin.
tav_fuzzer(mobi mobi_fuzz.cpp ${SRC}/readers/palmdb.cpp ${SRC}/readers/mobi.cpp ${SRC}/book/model.cpp
  ${SRC}/markup/decode.cpp ${SRC}/markup/codepage.cpp ${SRC}/markup/textutil.cpp)
