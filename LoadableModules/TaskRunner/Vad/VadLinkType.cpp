// The texts of the link kinds.
#include "LoadableModules/TaskRunner/Vad/VadLinkType.h"

namespace Tonewright {

const wchar_t* vadLinkTypeText(VadLinkType type) {
    switch (type) {
    case VadLinkType::Default:
        return L"default";
    case VadLinkType::Vocabulary:
        return L"vocabulary";
    case VadLinkType::Conditional:
        return L"conditional";
    }
    return L"";
}

} // namespace Tonewright
