# Shared build settings and the helper that registers a module's test binary.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Debug)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)

# A warning in the project's own code fails the build (scripts/test sets it). Added per target in
# tavik_finish_targets: imported libraries keep their warnings, and so does what is generated into
# the build tree (moc's output, the version stamp), which is given -Wno-error.
option(TAVIK_WERROR "Fail the build on a warning in the project's own code" OFF)

# Unity builds: each target's files are compiled in batches, one translation unit per batch. Every
# file pays seconds for the templates its standard, JSON, GoogleTest and Qt headers instantiate
# (the precompiled header saves the parsing, not that); a batch pays it once. A file that cannot
# share a batch (names in anonymous namespaces that clash) sets SKIP_UNITY_BUILD_INCLUSION.
option(TAVIK_UNITY_BUILD "Compile each target's files in batches" ON)
if(TAVIK_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()

# tavik_unity_alone(<target> <files...>): these files of <target> are compiled on their own, outside
# the unity batches (cmake/UnityAlone.cmake lists them).
function(tavik_unity_alone target)
  if(NOT TARGET ${target})
    return()
  endif()
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
# -pthread everywhere: the system libraries' pkg-config flags add it (it defines _REENTRANT) to the
# targets that use them, and a precompiled header is only valid for files with the same macros.
add_compile_options(-pthread)

# gold links the sanitized test binaries in about half the time of the default linker, with the
# same archive semantics (lld pulls archive members the default linker leaves out).
find_program(TAVIK_GOLD ld.gold)
if(TAVIK_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

if(TAVIK_SANITIZE)
  # -g1: line tables are all the sanitizers' reports need, and full debug info costs about a fifth
  # of the compile time of the template-heavy files. -O0 and no alignment, null or pointer-overflow
  # checks: together they halve the compiler's work on the libraries (counted in instructions),
  # while the arithmetic, bounds, enum and bool checks stay and address errors (null included)
  # are still caught by AddressSanitizer.
  add_compile_options(-O0 -g1 -fsanitize=address,undefined -fno-sanitize=alignment,null,pointer-overflow
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  set(TAVIK_TEST_COMPILE_OPTIONS -O0 -fno-sanitize=undefined)
endif()

# tavik_add_test(<binary> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [SERIAL] [QT])
# One test binary per module; every GoogleTest case becomes a CTest test. QT: the binary uses Qt
# (moc and the shared precompiled header, see tavik_use_qt).
function(tavik_add_test name)
  if(NOT TAVIK_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL;QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  _tavik_test_flags(${name})
  if(TAVIK_SANITIZE)
    # Test code is template-heavy and runs briefly: compile it unoptimised, as the libraries.
    # The undefined-behaviour checks stay on the code under test (the libraries) and leave the
    # test code itself, which they made a third slower to compile.
    target_compile_options(${name} PRIVATE ${TAVIK_TEST_COMPILE_OPTIONS})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  if(T_QT)
    tavik_use_qt(${name} TEST)
  else()
    _tavik_test_pch(${name})
  endif()
  set(props "")
  list(LENGTH T_LABELS label_count)
  if(label_count EQUAL 1)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60  # listing a sanitized Qt binary on a busy machine takes seconds
    TEST_PREFIX "${name}."
    PROPERTIES ${props} ENVIRONMENT "TAVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(label_count GREATER 1)
    # gtest_discover_tests flattens its PROPERTIES into one list, which would split a list of
    # labels: set them on the discovered tests, from a file CTest reads after the discovery's own.
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
      "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

include(GoogleTest OPTIONAL)

# Test code is compiled position-independent (-fPIC, not the executables' -fPIE): Qt's targets add
# -fPIC to whatever links them, and a precompiled header is only valid for the same choice.
function(_tavik_test_flags target)
  target_compile_options(${target} PRIVATE -fPIC)
endfunction()

# The one precompiled header of the test binaries without Qt (cmake/tavik_test_pch.h), built once in
# its own carrier (flags as tavik_add_test's) and reused by every test binary. ccache caches a file
# built with a precompiled header only with the sloppiness below.
function(_tavik_test_pch target)
  if(NOT TARGET tavik_test_pch)
    add_executable(tavik_test_pch ${CMAKE_SOURCE_DIR}/cmake/tavik_test_pch_main.cpp
      ${CMAKE_SOURCE_DIR}/cmake/tavik_test_pch_c.c)
    _tavik_test_flags(tavik_test_pch)
    if(TAVIK_SANITIZE)
      target_compile_options(tavik_test_pch PRIVATE ${TAVIK_TEST_COMPILE_OPTIONS})  # as the tests
    endif()
    target_link_libraries(tavik_test_pch PRIVATE GTest::gmock GTest::gtest)
    target_precompile_headers(tavik_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tavik_test_pch.h)
    _tavik_pch_ccache(tavik_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM tavik_test_pch)
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  _tavik_pch_ccache(${target})
endfunction()

function(_tavik_pch_ccache target)
  if(CCACHE_PROGRAM)
    set_target_properties(${target} PROPERTIES
      CXX_COMPILER_LAUNCHER "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Prebuilt.cmake)

# Qt: Widgets, and D-Bus for the desktop portal. Found here so every directory sees the targets.
find_package(Qt6 6.4 QUIET COMPONENTS Widgets DBus)

# tavik_use_qt(<target> [TEST]): moc, Qt Widgets, and the one precompiled header of the Qt targets
# (cmake/tavik_qt_pch.h; the test binaries' adds the test headers). Qt's headers cost seconds per
# file; the header is compiled once for the libraries and once for the test binaries (their flags
# differ: -O0, position-independent executables) and reused from those two carriers.
function(tavik_use_qt target)
  cmake_parse_arguments(Q "TEST" "" "" ${ARGN})
  if(NOT TARGET tavik_qt_pch)
    add_library(tavik_qt_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/tavik_qt_pch.cpp)
    _tavik_qt_target(tavik_qt_pch)
    target_precompile_headers(tavik_qt_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tavik_qt_pch.h)
  endif()
  if(Q_TEST AND NOT TARGET tavik_qt_test_pch)
    add_executable(tavik_qt_test_pch ${CMAKE_SOURCE_DIR}/cmake/tavik_qt_pch_main.cpp)
    if(TAVIK_SANITIZE)
      target_compile_options(tavik_qt_test_pch PRIVATE ${TAVIK_TEST_COMPILE_OPTIONS})  # as the tests
    endif()
    target_link_libraries(tavik_qt_test_pch PRIVATE GTest::gmock GTest::gtest)
    _tavik_qt_target(tavik_qt_test_pch)
    target_precompile_headers(tavik_qt_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tavik_qt_test_pch.h)
  endif()
  _tavik_qt_target(${target})
  if(Q_TEST)
    target_precompile_headers(${target} REUSE_FROM tavik_qt_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM tavik_qt_pch)
  endif()
endfunction()

function(_tavik_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_libraries(${target} PRIVATE Qt6::Widgets Qt6::DBus)
  else()
    target_link_libraries(${target} PUBLIC Qt6::Widgets Qt6::DBus)
  endif()
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  # Our own code names functions `emit` (os/observe, the shortcut engine); Qt code writes Q_EMIT.
  target_compile_definitions(${target} PUBLIC QT_NO_EMIT)
  # Likewise `slots` (os/observe's signal) and `forever` (the history's retention): no Qt keyword
  # macros at all; Qt code writes Q_SIGNALS, Q_SLOTS and Q_FOREVER.
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  _tavik_pch_ccache(${target})
endfunction()

# tavik_library_pch(): gives every library that has no precompiled header of its own
# (the test binaries and the Qt targets have theirs) the one of cmake/tavik_lib_pch.h. Called once,
# after every module is added. A precompiled header is only valid for the flags it was built with,
# so there is one carrier per flavour: position-independent, and position-independent with hidden
# visibility (the core). A target whose flags still differ reads the header as text instead.
function(tavik_library_pch)
  _tavik_collect_targets(targets ${CMAKE_SOURCE_DIR})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "_pch$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(sources ${target} SOURCES)
    if(own OR reused OR NOT sources MATCHES "\\.cpp(;|$)")
      continue()
    endif()
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(visibility STREQUAL "hidden")
      _tavik_lib_pch_carrier(tavik_hidden_lib_pch TRUE)
      set(carrier tavik_hidden_lib_pch)
    else()
      _tavik_lib_pch_carrier(tavik_lib_pch FALSE)
      set(carrier tavik_lib_pch)
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${carrier})
    target_compile_options(${target} PRIVATE -Winvalid-pch)
    _tavik_pch_ccache(${target})
  endforeach()
endfunction()

function(_tavik_lib_pch_carrier name hidden)
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/tavik_lib_pch.cpp
    ${CMAKE_SOURCE_DIR}/cmake/tavik_lib_pch_c.c)
  if(hidden)
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tavik_lib_pch.h)
  _tavik_pch_ccache(${name})
endfunction()

# tavik_finish_targets(): called once, after every module is added. Gives the libraries their
# precompiled header and runs moc only for the targets that declare a Qt meta-object.
function(tavik_finish_targets)
  if(TAVIK_UNITY_BUILD)
    include(${CMAKE_SOURCE_DIR}/cmake/UnityAlone.cmake)
    if(TAVIK_TESTS)
      # The batches this build compiles, and the checker itself on a planted clash.
      add_test(NAME unity_batches_clean
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/unity_check.py ${CMAKE_BINARY_DIR})
      add_test(NAME unity_check_selftest
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/tests/unity_check_test.py)
    endif()
  endif()
  tavik_library_pch()
  _tavik_collect_targets(targets ${CMAKE_SOURCE_DIR})
  foreach(target IN LISTS targets)
    _tavik_moc_only_where_needed(${target})
    if(TAVIK_WERROR)
      _tavik_werror(${target})
    endif()
  endforeach()
endfunction()

function(_tavik_werror target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Werror)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(generated "${binary_dir}/${target}_autogen/mocs_compilation.cpp")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" NORMALIZE in_build_tree)
    if(in_build_tree)
      list(APPEND generated "${source}")
    endif()
  endforeach()
  set_source_files_properties(${generated} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-error)
endfunction()

# AUTOMOC stays on only where a source, or the header of the same name, declares a Qt meta-object.
# Elsewhere moc finds nothing, yet its step still runs and its empty mocs_compilation.cpp costs
# seconds under the Qt precompiled header. A target this turns off by mistake fails to link.
function(_tavik_moc_only_where_needed target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE)
    cmake_path(REMOVE_EXTENSION source LAST_ONLY OUTPUT_VARIABLE stem)
    foreach(file IN ITEMS "${source}" "${stem}.h" "${stem}.hpp")
      if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        file(STRINGS "${file}" found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA" LIMIT_COUNT 1)
        if(found)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

function(_tavik_collect_targets out dir)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tavik_collect_targets(below ${sub})
    list(APPEND here ${below})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()
