# After shadow.cmake, which names the synthetic model.
# The decoding run of one key (touch pass, restorations, lattice, ranking) over the synthetic shadow
# model through TestRime, and the lattice's search per column.
tavik_add_bench(decoding_run_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/decoding_run_bench.cpp
  LIBS tavik_core_static tavik_testing_rime)
tavik_prebuilt_dir(decoding_run_model_dir shadow_synthetic)
add_dependencies(decoding_run_bench tavik_prebuilt_shadow_synthetic)
target_compile_definitions(decoding_run_bench PRIVATE TAVIK_SHADOW_MODEL="${decoding_run_model_dir}/tavik_shadow.bin")
