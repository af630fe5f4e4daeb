# tavikkey's start: exec to tray registration (median of 10) and its memory 10 s after start, under
# a private Xvfb, session bus and stand-in tray host; a first run and a signed-in user's start; and
# the signed-in user's 20 dictations into another program's field (memory before, after the first
# and after the last).
if(TARGET tavikkey AND TARGET tavik-fake-tray-host)
  find_package(X11 REQUIRED COMPONENTS XTest)
  tavik_add_bench(app_start_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_start_bench.cpp
    LIBS tavik_fake_cloud tavik_testing_audio tavik_testing_a11y_bus tavik_testing_desktop tavik_os_defaults
         tavik_platform_account tavik_platform_settings X11::X11 X11::Xtst)
  target_compile_definitions(app_start_bench PRIVATE
    TAVIK_KEY_PATH="$<TARGET_FILE:tavikkey>" TAVIK_FAKE_TRAY_HOST_PATH="$<TARGET_FILE:tavik-fake-tray-host>")
  add_dependencies(app_start_bench tavikkey tavik-fake-tray-host)
endif()
