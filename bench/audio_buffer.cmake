# The recorder's work per 2048-frame 48 kHz capture buffer (period 42.7 ms): level, bands,
# resampling and the hand-offs, without and with AAC encoding of the clip.
if(TARGET tavik_app_dictation)
  tavik_add_bench(audio_buffer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_buffer_bench.cpp
    LIBS tavik_app_dictation tavik_os_audio tavik_os_dispatch tavik_cloud_audio)
endif()
