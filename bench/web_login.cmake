# The sign-in page on its own Xvfb: time from opening it to its first page's end (the page sends
# itself on to the callback as it loads), and the process tree's memory before, while open and
# after closing.
if(TARGET tavik_app_shell_qt AND TARGET tavik_weblogin AND TARGET tavik_testing_desktop AND TARGET tavik_fake_cloud)
  tavik_add_bench(web_login_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_login_bench.cpp
    LIBS tavik_app_shell_qt tavik_testing_desktop tavik_fake_cloud)
  target_compile_definitions(web_login_bench PRIVATE TAVIK_WEBLOGIN_BENCH_LIBRARY="$<TARGET_FILE:tavik_weblogin>")
  add_dependencies(web_login_bench tavik_weblogin)
endif()
