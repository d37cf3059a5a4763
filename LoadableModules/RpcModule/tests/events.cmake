# Tests of the RPC namespaces app_running, recognition, speech_out and nfc.
brontheim_add_test(rpc_events_tests
    SOURCES tests/events/app_running_test.cpp
            tests/events/recognition_test.cpp
            tests/events/speech_out_test.cpp
            tests/events/nfc_test.cpp
            tests/events/events_threads_test.cpp
            tests/events/speech_out_server_test.cpp
            ${PROJECT_SOURCE_DIR}/Platform/Zmq/tests/tsan_libzmq_suppressions.cpp
    LIBS rpcmodule_core host_tts brontheim_testsupport)
