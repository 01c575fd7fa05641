# Dark-page recolouring over random tiles and image boxes.
tav_fuzzer(recolor recolor_fuzz.cpp ${SRC}/paged/recolor.cpp)
