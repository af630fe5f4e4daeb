# The nine-key composer's key step (replay and render) over a scripted engine.
tavik_add_bench(t9_compose_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/t9_compose_bench.cpp
  LIBS tavik_core_static tavik_testing_compose)
