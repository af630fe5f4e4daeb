# Reference for the decoding run's per-key cost: Debian's librime with luna_pinyin converting the
# same letters key by key. Built only where librime and the schema are installed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RIME IMPORTED_TARGET rime)
if(RIME_FOUND AND EXISTS /usr/share/rime-data/luna_pinyin.schema.yaml)
  tavik_add_bench(rime_reference_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/rime_reference_bench.cpp LIBS PkgConfig::RIME)
  target_compile_definitions(rime_reference_bench PRIVATE TAVIK_RIME_SHARED_DATA="/usr/share/rime-data")
endif()
