# The boundary's cost on the keyboard's hottest calls: processKey and replaceInput through the
# application's bindings and the C entries against TestRime, next to the same direct calls.
tavik_add_bench(engine_bindings_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/engine_bindings_bench.cpp
  LIBS tavik_bind tavik_core_static tavik_testing_rime)
