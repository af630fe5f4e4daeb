# Keyboard text functions, each run on a key press: T9 preedit, segment choices and spelling over
# 64 digits, the punctuation row of a 40-character sentence, a 60-key Cheonjiin decode, a Telex step.
tavik_add_bench(compose_text_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/compose_text_bench.cpp
  LIBS tavik_core_static)
