# Loading a shadow model of realistic size (420 syllables, 100k words, 150k entries, 1M bigrams,
# generated once into the prebuilt cache) and one new layer of the touch pass.
tavik_prebuilt(shadow_synthetic
  GENERATOR ${CMAKE_SOURCE_DIR}/tools/shadow_model.py
  ARGS --synthetic)
tavik_prebuilt_dir(shadow_synthetic_dir shadow_synthetic)
tavik_add_bench(shadow_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/shadow_bench.cpp LIBS tavik_core_static)
add_dependencies(shadow_bench tavik_prebuilt_shadow_synthetic)
target_compile_definitions(shadow_bench PRIVATE TAVIK_SHADOW_MODEL="${shadow_synthetic_dir}/tavik_shadow.bin")
