# EPUB: a package held in memory through the container, the package document, the navigation document
# or NCX, every chapter's conversion (style sheets, pictures, links) and the cover search.
tav_fuzzer(epub epub_fuzz.cpp ${SRC}/readers/epub.cpp ${SRC}/readers/epub_contents.cpp
  ${SRC}/readers/epub_chapter.cpp ${SRC}/readers/convert.cpp ${SRC}/readers/css.cpp ${SRC}/readers/htmlimage.cpp
  ${SRC}/book/model.cpp ${SRC}/zip/zipdir.cpp ${SRC}/zip/inflate.cpp ${SRC}/markup/parser.cpp
  ${SRC}/markup/decode.cpp ${SRC}/markup/codepage.cpp ${SRC}/markup/textutil.cpp)
