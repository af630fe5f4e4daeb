# The shortcut engine's step, which every key event of the desktop waits for.
tavik_add_bench(shortcut_engine_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shortcut_engine_bench.cpp
  LIBS tavik_app_dictation tavik_os_dispatch)
# It replaces operator new to count allocations; GCC then takes every delete for a mismatch.
target_compile_options(shortcut_engine_bench PRIVATE -Wno-mismatched-new-delete)
