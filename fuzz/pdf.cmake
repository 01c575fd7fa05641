# PDF reader: the lexer and object parser together with the file layer (cross-reference data, rebuild scan,
# object streams, page-tree scan) over the input in memory with its clean copy, and the stream filters.
set(_pdf_core ${SRC}/pdf/object.cpp ${SRC}/pdf/text_string.cpp ${SRC}/pdf/filters.cpp ${SRC}/zip/inflate.cpp)
tav_fuzzer(pdflex pdflex_fuzz.cpp ${_pdf_core} ${SRC}/pdf/file.cpp ${SRC}/pdf/file_io.cpp ${SRC}/pdf/rebuild.cpp
  ${SRC}/pdf/security.cpp ${SRC}/pdf/crypto_cng.cpp ${SRC}/pdf/cleancopy.cpp ${SRC}/pdf/pagescan.cpp)
tav_fuzzer(pdffilters pdffilters_fuzz.cpp ${_pdf_core} ${SRC}/pdf/file.cpp ${SRC}/pdf/file_io.cpp
  ${SRC}/pdf/rebuild.cpp ${SRC}/pdf/security.cpp ${SRC}/pdf/crypto_cng.cpp)
# PDF text layer: the CMap parser and glyph names; the content interpreter and line assembly over content bytes with
# fonts and forms fixed.
set(_pdf_file ${SRC}/pdf/file.cpp ${SRC}/pdf/file_io.cpp ${SRC}/pdf/rebuild.cpp ${SRC}/pdf/security.cpp
  ${SRC}/pdf/crypto_cng.cpp)
set(_pdf_text ${SRC}/pdf/font.cpp ${SRC}/pdf/fontload.cpp ${SRC}/pdf/content.cpp ${SRC}/pdf/textlines.cpp
  ${SRC}/pdf/normalize.cpp ${SRC}/markup/codepage.cpp)
tav_fuzzer(cmap cmap_fuzz.cpp ${_pdf_core} ${_pdf_text} ${_pdf_file})
tav_fuzzer(content content_fuzz.cpp ${_pdf_core} ${_pdf_text} ${_pdf_file})
