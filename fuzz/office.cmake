# Office: a package from memory through the DOCX importer (relationships, styles, numbering, notes, the
# block and inline walks) or the ODT importer (styles, list styles, metadata, the block and inline walks,
# lists and tables), the chapter cuts, and every chapter loaded with its pictures and as text.
# The interface language comes from a stub header (fuzz/stubs): the harness answers in English. Seeds:
# fuzz/make_office_seeds.py fuzz/seeds/office.
tav_fuzzer(office office_fuzz.cpp ${SRC}/office/package.cpp ${SRC}/office/docx.cpp ${SRC}/office/docx_styles.cpp
  ${SRC}/office/docx_blocks.cpp ${SRC}/office/docx_inline.cpp ${SRC}/office/odt.cpp ${SRC}/office/odt_blocks.cpp
  ${SRC}/office/odt_lists.cpp ${SRC}/office/officebook.cpp
  ${SRC}/readers/convert.cpp ${SRC}/readers/css.cpp ${SRC}/readers/htmlimage.cpp ${SRC}/zip/zipdir.cpp ${SRC}/zip/inflate.cpp ${SRC}/book/model.cpp
  ${SRC}/markup/parser.cpp ${SRC}/markup/decode.cpp ${SRC}/markup/codepage.cpp ${SRC}/markup/textutil.cpp)
target_include_directories(fuzz_office BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/stubs)
