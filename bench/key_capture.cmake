# What a synchronous grab with replay adds to a key's way to the focused window, on an Xvfb of
# its own (N = 500 presses per case).
find_package(X11 COMPONENTS XTest)
if(TARGET tavik_os_keys_x11 AND TARGET tavik_testing_desktop AND TARGET X11::Xtst)
  tavik_add_bench(key_capture_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/key_capture_bench.cpp
    LIBS tavik_os_keys_x11 tavik_testing_desktop X11::X11 X11::Xtst)
endif()
