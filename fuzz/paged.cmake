# Dark-page recolouring over random tiles and image boxes.
tav_fuzzer(recolor recolor_fuzz.cpp ${SRC}/paged/recolor.cpp)
# The search's regular-expression matcher: random patterns over random texts.
tav_fuzzer(regex regex_fuzz.cpp ${SRC}/paged/regex.cpp)
