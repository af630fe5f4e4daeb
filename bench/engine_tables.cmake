# Prediction and emoji tables on a 64 MB synthetic table (generated once into the prebuilt cache).
tavik_prebuilt(predict_synthetic
  GENERATOR ${CMAKE_SOURCE_DIR}/tools/gen_predict_table.py
  ARGS --synthetic 64)
tavik_prebuilt_dir(predict_synthetic_dir predict_synthetic)
tavik_add_bench(engine_tables_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/engine_tables_bench.cpp LIBS tavik_core_static)
add_dependencies(engine_tables_bench tavik_prebuilt_predict_synthetic)
tavik_prebuilt_dir(emoji_tables_dir emoji_tables)
add_dependencies(engine_tables_bench tavik_prebuilt_emoji_tables)
target_compile_definitions(engine_tables_bench PRIVATE
  TAVIK_SYNTHETIC_TABLE="${predict_synthetic_dir}/tavik_predict_synthetic.tsv"
  TAVIK_EMOJI_TABLE_EN="${emoji_tables_dir}/tavik_emoji_en.tsv")
