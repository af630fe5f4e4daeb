# Files kept out of the unity batches (see TAVIK_UNITY_BUILD in Tavik.cmake): each defines, in an
# anonymous namespace or as a static, a helper, type or constant named as one in another file of its
# target, which a shared batch would make a redefinition or, for functions, a silent extra overload;
# or leaves a `using namespace` in force for the files after it. tools/unity_check.py finds them (the
# unity_batches_clean test runs it on every build). Read by tavik_finish_targets, once every target
# exists.

tavik_unity_alone(app_dictation_tests
  ${CMAKE_SOURCE_DIR}/app/dictation/tests/shortcut_engine_test.cpp)
tavik_unity_alone(app_voice_controller_tests
  ${CMAKE_SOURCE_DIR}/app/dictation/tests/voice_controller_test.cpp
  ${CMAKE_SOURCE_DIR}/app/dictation/tests/voice_delivery_test.cpp)
tavik_unity_alone(app_insights_tests
  ${CMAKE_SOURCE_DIR}/app/pages/insights/tests/card_figures_test.cpp)
tavik_unity_alone(app_model_tests
  ${CMAKE_SOURCE_DIR}/app/shell/tests/menu_content_test.cpp
  ${CMAKE_SOURCE_DIR}/app/shell/tests/permissions_test.cpp)
tavik_unity_alone(app_onboarding_tests
  ${CMAKE_SOURCE_DIR}/app/onboarding/tests/onboarding_flow_test.cpp)
tavik_unity_alone(app_onboarding_view_tests
  ${CMAKE_SOURCE_DIR}/app/onboarding/tests/onboarding_views_test.cpp)
tavik_unity_alone(app_settings_view_tests
  ${CMAKE_SOURCE_DIR}/app/pages/settings/tests/settings_view_test.cpp)
# ffmpeg_library_test.cpp reads the function table by its own names, which it asks for with a macro
# before the header's first inclusion.
tavik_unity_alone(cloud_audio_tests
  ${CMAKE_SOURCE_DIR}/cloud/audio/tests/ffmpeg_library_test.cpp
  ${CMAKE_SOURCE_DIR}/cloud/audio/tests/m4a_clip_test.cpp)
tavik_unity_alone(tavik_cloud_service
  ${CMAKE_SOURCE_DIR}/cloud/service/keychain_session_store.cpp)
tavik_unity_alone(core_assist_tests
  ${CMAKE_SOURCE_DIR}/core/service/assist/tests/assist_bodies_test.cpp)
tavik_unity_alone(core_compose_tests
  ${CMAKE_SOURCE_DIR}/core/compose/tests/hant_test.cpp
  ${CMAKE_SOURCE_DIR}/core/compose/tests/ja_compose_test.cpp
  ${CMAKE_SOURCE_DIR}/core/compose/tests/ja_conv_test.cpp
  ${CMAKE_SOURCE_DIR}/core/compose/tests/t9_test.cpp)
tavik_unity_alone(core_correction_tests
  ${CMAKE_SOURCE_DIR}/core/correction/tests/decoding_run_test.cpp
  ${CMAKE_SOURCE_DIR}/core/correction/tests/fix_step_test.cpp
  ${CMAKE_SOURCE_DIR}/core/correction/tests/lattice_test.cpp)
tavik_unity_alone(core_engine_tests
  ${CMAKE_SOURCE_DIR}/core/engine/tests/engine_settings_test.cpp)
tavik_unity_alone(core_interface_tests
  ${CMAKE_SOURCE_DIR}/core/interface/tests/wire_edge_test.cpp)
tavik_unity_alone(core_service_tests
  ${CMAKE_SOURCE_DIR}/core/service/tests/response_sink_test.cpp)
tavik_unity_alone(core_style_tests
  ${CMAKE_SOURCE_DIR}/core/service/style/tests/style_view_test.cpp)
tavik_unity_alone(platform_relay_tests
  ${CMAKE_SOURCE_DIR}/platform/relay/tests/scroll_collector_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/relay/tests/segmenter_test.cpp)
tavik_unity_alone(tavik_app_dictation
  ${CMAKE_SOURCE_DIR}/app/dictation/shortcut_engine.cpp)
tavik_unity_alone(tavik_app_history_sheets
  ${CMAKE_SOURCE_DIR}/app/pages/history/sheets/feedback_sheet.cpp)
tavik_unity_alone(tavik_app_kit
  ${CMAKE_SOURCE_DIR}/app/kit/keycap.cpp)
tavik_unity_alone(tavik_app_model
  ${CMAKE_SOURCE_DIR}/app/shell/app_model.cpp
  ${CMAKE_SOURCE_DIR}/app/shell/network_path_monitor.cpp)
tavik_unity_alone(tavik_app_onboarding
  ${CMAKE_SOURCE_DIR}/app/onboarding/onboarding_flow.cpp)
tavik_unity_alone(tavik_core_static
  ${CMAKE_SOURCE_DIR}/core/compose/cheonjiin.cpp
  ${CMAKE_SOURCE_DIR}/core/compose/ja_cooc.cpp
  ${CMAKE_SOURCE_DIR}/core/compose/punct_suggest.cpp
  ${CMAKE_SOURCE_DIR}/core/compose/t9_compose.cpp
  ${CMAKE_SOURCE_DIR}/core/correction/decoding_run.cpp
  ${CMAKE_SOURCE_DIR}/core/correction/fix_checks.cpp
  ${CMAKE_SOURCE_DIR}/core/correction/fix_step.cpp
  ${CMAKE_SOURCE_DIR}/core/correction/omission.cpp
  ${CMAKE_SOURCE_DIR}/core/engine/bridge_readers.cpp
  ${CMAKE_SOURCE_DIR}/core/engine/user_dictionary.cpp
  ${CMAKE_SOURCE_DIR}/core/interface/abi/entries.cpp
  ${CMAKE_SOURCE_DIR}/core/service/assist/history_policy.cpp
  ${CMAKE_SOURCE_DIR}/core/service/style/style_samples.cpp
  ${CMAKE_SOURCE_DIR}/core/service/transcribe/problem.cpp
  ${CMAKE_SOURCE_DIR}/core/service/transcribe/transcribe.cpp
  ${CMAKE_SOURCE_DIR}/core/typing/language_pages.cpp
  ${CMAKE_SOURCE_DIR}/core/typing/spell_word.cpp
  ${CMAKE_SOURCE_DIR}/core/typing/text_replace.cpp)

# A program takes from a static library only the objects it uses; in a shared batch the clip
# reader's FFmpeg calls would come along with any voice helper, and the tray app would map FFmpeg
# and its seventy libraries at start (the app_start_links_no_ffmpeg test guards it).
tavik_unity_alone(tavik_platform_voice
  ${CMAKE_SOURCE_DIR}/platform/voice/voice_clips.cpp)
