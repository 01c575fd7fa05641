# EPUB: a package held in memory through the container, the package document, the navigation document
# or NCX, every chapter's conversion (style sheets, pictures, links) and the cover search. The interface
# language comes from a stub header (fuzz/stubs): the harness answers in English.
tav_fuzzer(epub epub_fuzz.cpp ${SRC}/readers/epub.cpp ${SRC}/readers/epub_contents.cpp
  ${SRC}/readers/epub_chapter.cpp ${SRC}/readers/convert.cpp ${SRC}/readers/css.cpp ${SRC}/readers/htmlimage.cpp
  ${SRC}/book/model.cpp ${SRC}/zip/zipdir.cpp ${SRC}/zip/inflate.cpp ${SRC}/markup/parser.cpp
  ${SRC}/markup/decode.cpp ${SRC}/markup/codepage.cpp ${SRC}/markup/textutil.cpp)
target_include_directories(fuzz_epub BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/stubs)
