# MOBI: a Palm database from memory through the record layer: header, text of every compression, indexes.
tav_fuzzer(mobi mobi_fuzz.cpp ${SRC}/readers/palmdb.cpp ${SRC}/markup/codepage.cpp)
