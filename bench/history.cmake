# Input history: loading a history of 10,000 entries, recording one into it.
tavik_add_bench(history_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/history_bench.cpp
  LIBS tavik_platform_history)
