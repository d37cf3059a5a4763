# The owner of a loopback peer's socket, shared by every listener that serves local peers.
target_sources(osil_process PRIVATE OSIL_Posix/PeerCredentials_POSIX.cpp)

brontheim_add_test(osil_peer_credentials_test
    SOURCES tests/peer_credentials_test.cpp
    LIBS osil_process osil_sync osil_text
)
