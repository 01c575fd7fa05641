# Markup: bytes through charset detection, the parser and the tree queries; and the syntax
# highlighter over text in every mode, checking that its spans stay ordered and inside the text.
set(_markup_core ${SRC}/markup/parser.cpp ${SRC}/markup/decode.cpp ${SRC}/markup/codepage.cpp
  ${SRC}/markup/textutil.cpp)
tav_fuzzer(markupparse markupparse_fuzz.cpp ${_markup_core})
tav_fuzzer(highlight highlight_fuzz.cpp ${_markup_core} ${SRC}/book/highlight.cpp ${SRC}/book/keywords.cpp)
