// One node of a voice-application dialog: what is spoken on entry and the script run there.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Tonewright {

struct VadNode {
    VadNode() = default;
    VadNode(uint32_t id, std::wstring name, std::wstring prompt, std::wstring helpPrompt,
            std::wstring onEntryMethod, bool priority)
        : id(id), name(std::move(name)), prompt(std::move(prompt)), helpPrompt(std::move(helpPrompt)),
          onEntryMethod(std::move(onEntryMethod)), priority(priority) {}

    // Nodes compare by their texts only.
    bool operator==(const VadNode& other) const {
        return name == other.name && prompt == other.prompt && helpPrompt == other.helpPrompt;
    }

    uint32_t id = 0;
    std::wstring name;
    std::wstring prompt;
    std::wstring helpPrompt;
    // "module.function", empty for none.
    std::wstring onEntryMethod;
    std::map<std::wstring, std::wstring> onEntryArguments;
    // The prompt is a priority prompt.
    bool priority = false;
};

} // namespace Tonewright
