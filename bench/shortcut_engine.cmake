# The shortcut engine's step, which every key event of the desktop waits for.
tavik_add_bench(shortcut_engine_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shortcut_engine_bench.cpp
  LIBS tavik_app_dictation tavik_os_dispatch)
