// The voice-module record: validity, the module form of its file name, its action item.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"

#include <cwctype>
#include <stdexcept>

namespace OSIL = DidaruzuDovodoro::OSIL;

// Describes a module either by a full download description or by a bare file name, and brings file
// names into one stored form. populateFromActionItem passes the request's name through
// setFilename, so the cabinet flag and the stored name are derived together.
bool VoiceModule::isValid() const {
    return isComplete() || isFileNameOnly();
}

bool VoiceModule::isComplete() const {
    return !m_filename.empty() && !m_url.empty() && !m_md5.empty() && m_size != 0;
}

bool VoiceModule::isFileNameOnly() const {
    // Mixed descriptions are invalid: a name and URL without an MD5 satisfy neither form.
    return !m_filename.empty() && m_url.empty() && m_md5.empty() && m_size == 0;
}

void VoiceModule::populateFromActionItem() {
    if (!m_actionItem)
        throw std::runtime_error("Cannot populate VoiceModule attributes from missing action item");
    m_loadPending = LOAD_FROM_ACTION_ITEM;
    m_url = OSIL::widen(m_actionItem->getUrl());
    m_size = m_actionItem->getSize();
    m_md5 = OSIL::widen(m_actionItem->getMd5());
    setFilename(OSIL::widen(m_actionItem->getFileName()));
}

void VoiceModule::reportLoadStatus(int32_t status) {
    if (m_actionItem)
        m_actionItem->setStatus(status);
    else
        QXLD_mgmtSvcCall(status);
}

void VoiceModule::setFilename(const std::wstring& name) {
    static const std::wstring CABINET = L".CAB";
    static const std::wstring MODULE = L"VoiceModule";
    m_isCabinet = false;
    // Shorter names cannot end in ".CAB", and the index below would underflow for them.
    if (name.size() >= CABINET.size()) {
        m_isCabinet = true;
        for (size_t i = 0; i < CABINET.size(); ++i) {
            if (static_cast<wchar_t>(std::towupper(name[name.size() - CABINET.size() + i])) != CABINET[i])
                m_isCabinet = false;
        }
    }
    std::wstring form = name;
    OSIL::replaceAll(form, L"KVoiceCabInstall", MODULE);
    OSIL::replaceAll(form, CABINET, L".module");
    // "x/KVoiceCabInstall_en.CAB" becomes "VoiceModule_en.module". Without "VoiceModule" in the
    // result the name is kept unaltered: "en.CAB" stays "en.CAB", though isCabinet is true.
    const size_t start = form.find(MODULE);
    m_filename = start == std::wstring::npos ? name : form.substr(start);
}
