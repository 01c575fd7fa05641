# RTF: the importer over a byte buffer (tokenizer, code pages through the portable stand-in, destinations,
# paragraphs, lists, tables, pictures, fields, notes), the chapter cuts and every chapter loaded and as text.
# Seeds: fuzz/make_rtf_seeds.py fuzz/seeds/rtf.
tav_fuzzer(rtf rtf_fuzz.cpp ${SRC}/office/rtf.cpp ${SRC}/office/rtf_blocks.cpp ${SRC}/office/rtf_objects.cpp
  ${SRC}/office/package.cpp ${SRC}/office/officebook.cpp ${SRC}/readers/convert.cpp ${SRC}/readers/css.cpp
  ${SRC}/readers/htmlimage.cpp ${SRC}/zip/zipdir.cpp ${SRC}/zip/inflate.cpp ${SRC}/book/model.cpp
  ${SRC}/markup/parser.cpp ${SRC}/markup/decode.cpp ${SRC}/markup/codepage.cpp ${SRC}/markup/textutil.cpp)
target_include_directories(fuzz_rtf BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/stubs)
