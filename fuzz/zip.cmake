tav_fuzzer(inflate inflate_fuzz.cpp ${SRC}/zip/inflate.cpp)
tav_fuzzer(zipdir zipdir_fuzz.cpp ${SRC}/zip/zipdir.cpp ${SRC}/zip/zipkind.cpp ${SRC}/zip/inflate.cpp
  ${SRC}/markup/textutil.cpp ${SRC}/markup/codepage.cpp)
