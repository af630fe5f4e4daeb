# History feed: grouping 10,000 entries by day, and the history page offscreen from 100 and from
# 10,000 entries to its first paint, with the memory it took.
if(TARGET tavik_app_history_page)
  tavik_add_bench(history_feed_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/history_feed_bench.cpp
    LIBS tavik_app_history_page tavik_app_testing
         # The core's shared library after everything that calls it, as tavikkey links it.
         tavik_bind tavik_core)
  tavik_use_qt(history_feed_bench)
endif()
