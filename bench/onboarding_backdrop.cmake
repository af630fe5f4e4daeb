# The onboarding backdrop at the illustration's size: painted cold and taken from its cache.
if(TARGET tavik_app_onboarding_qt)
  tavik_add_bench(onboarding_backdrop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/onboarding_backdrop_bench.cpp
    LIBS tavik_app_onboarding_qt)
  tavik_use_qt(onboarding_backdrop_bench)
endif()
