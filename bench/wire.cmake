# Writing and reading back a record that carries a large byte string, against a plain copy.
tavik_add_bench(wire_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_bench.cpp LIBS tavik_core_static tavik_bind)
