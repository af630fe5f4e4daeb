tavik_add_bench(base_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/base_bench.cpp LIBS tavik_base)
