# Handwriting and next words, each run once per pad change or commit: the pieces of 40 strokes,
# ranking 4 positions of 10 guesses over a 50,000-word model, and the followers of a commit.
tavik_add_bench(handwriting_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/handwriting_bench.cpp
  LIBS tavik_core_static tavik_testing_compose)
