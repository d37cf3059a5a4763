# The speech-output service over the terminal library's speech thread, the text-to-speech
# service's VAutoV5 stand-in engine in tone mode and the sound card's file output.
brontheim_add_test(vextrel_vc_speak_test
    SOURCES tests/speak_service_test.cpp
    LIBS vextrel_ipm_core zedov32 tts_engines brontheim_testsupport)
if(BRONTHEIM_BUILD_TESTS)
    add_dependencies(vextrel_vc_speak_test standin_vautov5)
    target_compile_definitions(vextrel_vc_speak_test PRIVATE
        SPEAK_TEST_VAUTOV5_ENGINE="$<TARGET_FILE:standin_vautov5>"
        SPEAK_TEST_VOICE_DATA="${PROJECT_SOURCE_DIR}/data/Common/Modules/VoiceModule_en_US_6"
        MAKE_VAF="${PROJECT_SOURCE_DIR}/LoadableModules/VextrelIPM/tests/library/SPEAK/Recorded/make_vaf.py")
endif()
