# Insights: the dashboard record built from a 1,000-day usage book.
tavik_add_bench(insights_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/insights_bench.cpp
  LIBS tavik_app_insights)
