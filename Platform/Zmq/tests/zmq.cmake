# Tests of the ZeroMQ socket layer, against cppzmq peers on loopback.
brontheim_add_test(zmq_socket_test
    SOURCES tests/zmq_socket_test.cpp tests/tsan_libzmq_suppressions.cpp
    LIBS platform_zmq brontheim_testsupport)
