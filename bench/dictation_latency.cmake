# One dictation's last stretch on a desktop of the benchmark's own (Xvfb, session bus,
# accessibility bus, PulseAudio): from the fake cloud's last reply chunk to the desktop helper's
# text change, median of 20.
if(TARGET tavik_testing_dictation_desktop)
  tavik_add_bench(dictation_latency_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictation_latency_bench.cpp
    LIBS tavik_testing_dictation_desktop tavik_os_accessibility_atspi tavik_os_keys_x11 tavik_os_dispatch_qt
         tavik_testing_a11y_bus tavik_testing_desktop tavik_platform_trace)
  tavik_use_qt(dictation_latency_bench)
  # The core's shared library comes before the bindings that call it on the link line; the
  # compiler's default --as-needed would drop it there.
  target_link_options(dictation_latency_bench PRIVATE -Wl,--no-as-needed)
endif()
