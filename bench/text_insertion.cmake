# Text insertion against the desktop helper's field on an Xvfb, a session bus and an accessibility
# bus of the benchmark's own: the focus found from the listener's cache and by the walk, a write
# with its re-read, and a paste until the field shows the text.
find_package(X11 COMPONENTS XTest)
if(TARGET tavik_os_accessibility_atspi AND TARGET tavik_testing_a11y_bus AND TARGET tavik_app_dictation_qt)
  tavik_add_bench(text_insertion_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_insertion_bench.cpp
    LIBS tavik_app_dictation_qt tavik_os_accessibility_atspi tavik_os_frontmost_x11 tavik_os_keys_xtest
         tavik_os_pasteboard_qt tavik_os_dispatch_qt tavik_testing_a11y_bus tavik_testing_desktop)
  tavik_use_qt(text_insertion_bench)
endif()
