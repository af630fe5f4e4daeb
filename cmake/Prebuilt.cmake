# Generated data files (docs/data.md lists each one, its source package and licence).
#
# Generating is slow compared with a build from a warm compiler cache, so results live outside
# the build tree, beside the compiler cache, in a directory named after the generator's hash and
# the source package's version: a fresh clone or CI run reuses them, and changing either makes a
# new directory. Nothing generated is committed.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

if(DEFINED ENV{TAVIK_PREBUILT_CACHE})
  set(TAVIK_PREBUILT_CACHE "$ENV{TAVIK_PREBUILT_CACHE}")
elseif(DEFINED ENV{CCACHE_DIR})
  get_filename_component(_tavik_cache_parent "$ENV{CCACHE_DIR}" DIRECTORY)
  set(TAVIK_PREBUILT_CACHE "${_tavik_cache_parent}/tavik-prebuilt")
else()
  set(TAVIK_PREBUILT_CACHE "$ENV{HOME}/.cache/tavik-prebuilt")
endif()

# Every generated data set; tests and programs that read one depend on it.
add_custom_target(tavik_prebuilt_data ALL)

# tavik_prebuilt(<name> GENERATOR <script> [PACKAGE <debian packages...>] [ARGS <args...>] [INPUTS <files...>])
# Runs `python3 <script> <args...> --out <dir>` once per (script, package versions, args, inputs) and
# records the directory in the global property TAVIK_PREBUILT_DIR_<name>; read it with
# tavik_prebuilt_dir(<variable> <name>).
function(tavik_prebuilt name)
  cmake_parse_arguments(P "" "GENERATOR" "PACKAGE;ARGS;INPUTS" ${ARGN})
  if(P_PACKAGE)
    set(version "")
    foreach(package IN LISTS P_PACKAGE)
      execute_process(COMMAND dpkg-query -W "-f=\${Version}" ${package}
                      OUTPUT_VARIABLE package_version RESULT_VARIABLE missing ERROR_QUIET)
      if(missing OR package_version STREQUAL "")
        message(FATAL_ERROR "${name}: the Debian package ${package} is not installed (scripts/setup installs it)")
      endif()
      if(version STREQUAL "")
        set(version "${package_version}")
      else()
        string(APPEND version "+${package_version}")
      endif()
    endforeach()
  else()
    set(version "generated")  # made from nothing but its arguments
  endif()
  file(SHA256 "${P_GENERATOR}" generator_hash)
  set(key_text "${generator_hash}|${P_PACKAGE}|${version}|${P_ARGS}")
  # Inputs outside the packages are keyed by content; a change reconfigures and makes a new directory.
  foreach(input IN LISTS P_INPUTS)
    file(SHA256 "${input}" input_hash)
    string(APPEND key_text "|${input_hash}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
  endforeach()
  string(SHA256 key "${key_text}")
  string(SUBSTRING "${key}" 0 16 key)
  string(REPLACE ":" "_" safe_version "${version}")
  set(dir "${TAVIK_PREBUILT_CACHE}/${name}-${safe_version}-${key}")
  add_custom_command(
    OUTPUT "${dir}/.complete"
    COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tools/prebuilt_run.py" "${dir}"
            ${Python3_EXECUTABLE} "${P_GENERATOR}" ${P_ARGS} --out "{out}"
    DEPENDS "${P_GENERATOR}" "${CMAKE_SOURCE_DIR}/tools/prebuilt_run.py" ${P_INPUTS}
    COMMENT "Generating ${name} (cached in ${dir})"
    VERBATIM)
  add_custom_target(tavik_prebuilt_${name} DEPENDS "${dir}/.complete")
  add_dependencies(tavik_prebuilt_data tavik_prebuilt_${name})
  set_property(GLOBAL PROPERTY TAVIK_PREBUILT_DIR_${name} "${dir}")
endfunction()

function(tavik_prebuilt_dir var name)
  get_property(dir GLOBAL PROPERTY TAVIK_PREBUILT_DIR_${name})
  if(NOT dir)
    message(FATAL_ERROR "no prebuilt data named ${name}")
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()
