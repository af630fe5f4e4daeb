# Japanese conversion and the kana composer on the dictionary made from IPADIC.
tavik_add_bench(ja_compose_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/ja_compose_bench.cpp LIBS tavik_core_static)
tavik_prebuilt_dir(jadic_dir japanese_dictionary)
add_dependencies(ja_compose_bench tavik_prebuilt_japanese_dictionary)
target_compile_definitions(ja_compose_bench PRIVATE TAVIK_JADIC_DIR="${jadic_dir}")
