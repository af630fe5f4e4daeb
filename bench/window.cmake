# The main window's page switch on the main thread: build the new page, lay it out and paint the
# window, offscreen.
if(TARGET tavik_app_window AND TARGET tavik_app_testing)
  tavik_add_bench(window_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp
    LIBS tavik_app_window tavik_app_testing)
  tavik_use_qt(window_bench)
endif()
