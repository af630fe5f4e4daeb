# A streamed transcription reply fed to the response sink in transport-sized chunks.
tavik_add_bench(stream_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_bench.cpp LIBS tavik_core_static)
