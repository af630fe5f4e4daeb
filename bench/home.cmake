# The home page from a loaded store (10,000 entries, 1,000 days of usage) to its first paint,
# offscreen; and the start-up read the store does on its queue over the same files.
if(TARGET tavik_app_home_page)
  tavik_add_bench(home_page_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/home_page_bench.cpp
    LIBS tavik_app_home_page tavik_app_testing)
  tavik_use_qt(home_page_bench)
endif()
