# M4A encoding speed (× real time) and the transport's cost per loopback request.
if(TARGET tavik_cloud AND TARGET tavik_fake_cloud)
  tavik_add_bench(cloud_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_bench.cpp
    LIBS tavik_cloud tavik_fake_cloud PkgConfig::CURL)
endif()
