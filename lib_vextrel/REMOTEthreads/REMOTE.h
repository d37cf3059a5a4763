// The remote-control thread "Remote Control" (node "REMOTE"): a TCP command port through which a
// test PC presses buttons, injects words and messages, speaks prompts and sets parameters.
#pragma once

#include <stdint.h>

extern "C" {

// Starts the thread and waits for its ready message; false when it could not start or did not
// announce itself in time.
bool REMOTE_startup(void);
// Stops listening and waits, bounded, for the thread to end; false when it is still running after
// the bound (it is left to end by itself). Nothing to stop is true.
bool REMOTE_shutdown(void);
// Sets the stop flag and closes the listening socket; the thread ends at its next wait.
void REMOTE_stopListening(void);

} // extern "C"

namespace Vextrel::Remote {

// Setting: the address the command port listens on (default loopback). Any other address admits
// peers from off the machine, which must present the secret first.
inline constexpr const char* ADDRESS_SETTING = "GreyFalcon_CommandAddress";
inline constexpr const char* DEFAULT_ADDRESS = "127.0.0.1";
// Setting: the secret a peer presents before its command when it is not this user's own loopback
// peer. Empty: such peers are refused.
inline constexpr const char* SECRET_SETTING = "RemoteControlSecret";
// The byte that opens a presented secret ("!", then a length byte and the secret's bytes); the
// command follows on the same connection.
inline constexpr uint8_t CREDENTIAL_MARK = '!';
// How long a peer that must present the secret has for it, from its connection's accept. Until
// then it waits beside the others and holds nothing; past it, it is refused. A wrong secret is
// closed only after a pause, its place kept meanwhile.
inline constexpr uint32_t SECRET_WAIT_MS = 2000;

// Messages the thread sends to "V_DIALOG": a task load of the task named in the configuration
// (16 bits, 3) and a remote value (32 bits, the operator's number).
inline constexpr uint16_t PMS_MSG_REMOTE_TASK_LOAD_COMMAND = 1003;
inline constexpr uint16_t PMS_MSG_REMOTE_VALUE = 1014;

// The port the listener is bound to now; 0 while none is.
uint16_t boundPortForTesting();
// Waits at most timeoutMs until the listener is bound; its port, or 0 on the time-out.
uint16_t waitForListenerForTesting(uint32_t timeoutMs);
// The wait for a connection's first byte (about 30 s); 0 restores it.
void setIdleLimitForTesting(uint32_t milliseconds);
// The wait for the secret (SECRET_WAIT_MS); 0 restores it. Both are taken when the thread starts.
void setSecretWaitForTesting(uint32_t milliseconds);
// What a wrong secret costs its peer before the close (about a second); 0 restores it.
void setWrongSecretPauseForTesting(uint32_t milliseconds);

} // namespace Vextrel::Remote
