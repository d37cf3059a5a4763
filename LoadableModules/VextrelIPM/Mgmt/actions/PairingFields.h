// What the pairing and credential contents share: the requester of a pairing record, texts cut
// into record fields at a UTF-8 boundary, secrets held so that no copy outlives them, and the
// terminal codes of a pairing's statuses.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>

namespace Vextrel::Pairing {

inline constexpr std::string_view REQUESTER = "Harborstaple";

// Text cut to width - 1 bytes at a character boundary, terminated; the field's other bytes are
// left as they are.
inline void putField(char* field, std::size_t width, std::string_view text) {
    VextrelApplication::Bridge::copyBoundedUtf8(field, width, text);
}

// Overwrites a secret's bytes before the string lets them go.
inline void wipe(std::string& secret) {
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// A secret replaced by another: the earlier one is wiped first, so that no freed buffer keeps it.
inline void assignSecret(std::string& secret, const char* text) {
    wipe(secret);
    secret.reserve(std::strlen(text));
    secret.assign(text);
}

// Canceled, completed or failed pairing; any other status keeps the code.
inline void pairingCode(int32_t status, int32_t& code) {
    ActionItemContent::codeForStatus({{ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED},
                                      {ActionItem::STATUS_COMPLETED, CODE_PAIRING_COMPLETED},
                                      {ActionItem::STATUS_FAILED, CODE_PAIRING_FAILED}},
                                     status, code);
}

} // namespace Vextrel::Pairing
