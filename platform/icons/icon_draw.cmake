# The path-data parser and TavikIcon, until they join the icons library beside the path table.
add_library(tavik_platform_icon_draw STATIC ${CMAKE_CURRENT_LIST_DIR}/path_data.cpp)
target_include_directories(tavik_platform_icon_draw PUBLIC ${CMAKE_SOURCE_DIR})
set(icon_draw_tests ${CMAKE_CURRENT_LIST_DIR}/tests/path_data_test.cpp)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/icon_path_table.cpp)
  target_sources(tavik_platform_icon_draw PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tavik_icon.cpp)
  target_link_libraries(tavik_platform_icon_draw PUBLIC tavik_platform_icons)
  list(APPEND icon_draw_tests ${CMAKE_CURRENT_LIST_DIR}/tests/tavik_icon_test.cpp)
endif()
tavik_add_test(platform_icon_draw_tests
  SOURCES ${icon_draw_tests}
  LIBS tavik_platform_icon_draw)
