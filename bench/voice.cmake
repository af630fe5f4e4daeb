# The voice segmenter over a minute of 20 ms level frames.
tavik_add_bench(voice_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_bench.cpp LIBS tavik_core_static)
