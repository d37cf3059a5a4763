// One link of a voice-application dialog: from a node (or from outside, for an entry link) to a
// node, taken by default, on a word or on a script condition.
#pragma once

#include "LoadableModules/TaskRunner/Vad/VadLinkType.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace Tonewright {

struct VadLink {
    VadLink() = default;
    VadLink(uint32_t id, uint32_t sourceNodeId, uint32_t destinationNodeId, VadLinkType type)
        : id(id), sourceNodeId(sourceNodeId), destinationNodeId(destinationNodeId), type(type) {}
    // A vocabulary link on one word.
    VadLink(uint32_t id, std::wstring name, uint32_t sourceNodeId, uint32_t destinationNodeId,
            const std::wstring& word, bool echo)
        : id(id), name(std::move(name)), sourceNodeId(sourceNodeId), destinationNodeId(destinationNodeId),
          type(VadLinkType::Vocabulary), vocabulary{word}, echo(echo) {}

    // Links compare by their ends, kind, words and condition only.
    bool operator==(const VadLink& other) const {
        return sourceNodeId == other.sourceNodeId && destinationNodeId == other.destinationNodeId &&
               type == other.type && vocabulary == other.vocabulary &&
               conditionalMethod == other.conditionalMethod;
    }

    uint32_t id = VAD_ID_NONE;
    std::wstring name;
    // VAD_ID_NONE for an entry link.
    uint32_t sourceNodeId = VAD_ID_NONE;
    uint32_t destinationNodeId = VAD_ID_NONE;
    VadLinkType type = VadLinkType::Default;
    std::set<std::wstring> vocabulary;
    // "module.function" of a conditional link.
    std::wstring conditionalMethod;
    std::map<std::wstring, std::wstring> conditionalArguments;
    // The recognised word is echoed.
    bool echo = false;
};

} // namespace Tonewright
