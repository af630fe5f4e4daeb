# Insights: the dashboard record built from a 1,000-day usage book, and the page from that book
# to its first paint (offscreen).
tavik_add_bench(insights_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/insights_bench.cpp
  LIBS tavik_app_insights)
if(TARGET tavik_app_insights_page)
  tavik_add_bench(insights_page_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/insights_page_bench.cpp
    LIBS tavik_app_insights_page)
  tavik_use_qt(insights_page_bench)
endif()
