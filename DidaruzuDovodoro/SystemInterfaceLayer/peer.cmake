# The owner of a loopback peer's socket and the admission of peers, shared by every listener
# and every link to a server on this machine.
target_sources(osil_process PRIVATE OSIL_Posix/PeerCredentials_POSIX.cpp OSIL_Posix/PeerAdmission_POSIX.cpp)

brontheim_add_test(osil_peer_credentials_test
    SOURCES tests/peer_credentials_test.cpp
    LIBS osil_process osil_sync osil_text
)
