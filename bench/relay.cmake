# The chat segmenter, the scroll collector and one recognised phone screen.
tavik_add_bench(relay_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_bench.cpp
  LIBS tavik_platform_screen_text tavik_platform_relay Qt6::Gui)
