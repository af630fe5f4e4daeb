# The main window's page switch on the main thread to each of the pages with data (home, history,
# insights, settings): build the new page, lay it out and paint the window, offscreen.
if(TARGET tavik_app_window AND TARGET tavik_app_testing AND TARGET tavik_app_home_page AND TARGET tavik_app_history_page
   AND TARGET tavik_app_insights_page AND TARGET tavik_app_settings_qt)
  tavik_add_bench(window_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp
    LIBS tavik_app_window tavik_app_home_page tavik_app_history_page tavik_app_insights_page tavik_app_settings_qt
         tavik_app_testing
         # The core's shared library after everything that calls it, as tavikkey links it.
         tavik_bind tavik_core)
  tavik_use_qt(window_bench)
endif()
