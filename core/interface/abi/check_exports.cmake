# Fails unless the shared core library exports its C entries and nothing else.
# cmake -DLIBRARY=<path to libTavikImeCore.so> -P check_exports.cmake
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(entries 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  if(symbol MATCHES "^tavik_")
    math(EXPR entries "${entries} + 1")
  else()
    message(FATAL_ERROR "exported symbol that is not a C entry: ${symbol}")
  endif()
endforeach()
foreach(required tavik_contract_version tavik_core_buffer_from_bytes tavik_core_buffer_free
                 tavik_init_callback_vtable_httptransport tavik_checksum_sessionstore_time_zone
                 # the keyboard engine's objects: constructors, handles, a method and its checksum
                 tavik_imeengine_start tavik_clone_imeengine tavik_free_imeengine
                 tavik_imeengine_set_caret_locked tavik_imeengine_handwriting_candidates
                 tavik_checksum_imeengine_handwriting_candidates
                 tavik_t9composer_new tavik_clone_t9composer tavik_free_t9composer tavik_t9composer_key
                 tavik_checksum_t9composer_key tavik_jacomposer_new tavik_clone_jacomposer
                 tavik_emoji_hints_open tavik_clone_emojihints tavik_predict_open tavik_clone_predicttable)
  if(NOT listing MATCHES "${required}\n")
    message(FATAL_ERROR "missing entry ${required}")
  endif()
endforeach()
message(STATUS "${entries} C entries exported, nothing else")
