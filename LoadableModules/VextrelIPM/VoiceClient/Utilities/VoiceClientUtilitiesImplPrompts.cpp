// The utilities' spoken prompts around the task and the operator, the volume answers, the
// dialogue's error messages and the look into a task package for a voice application.
#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientLoadRequests.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/OPERDATVOLUME.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"

#include <array>
#include <stdexcept>
#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Counted in wide characters, and applied only to the prompt that is joined into one text; the
// path with recorded speech speaks its parts one by one and has no such limit.
constexpr std::size_t OPERATOR_PROMPT_LIMIT = 512;

// One row of the table that reportDialogError searches: the number callers pass, the system string
// for the spoken message, and the fixed text that is displayed.
struct DialogError {
    int32_t number;
    uint16_t systringId;
    const wchar_t* text;
};

// The declared size must match the number of rows. With fewer rows the rest would be zero-filled,
// and a call with error number 0 would match a row whose text is null.
constexpr std::array<DialogError, 8> DIALOG_ERRORS{{
    {VoiceClientUtilities::ERROR_TEMPLATE_SEND_BUSY, 87, L"OperLoad failed -- TmplSend busy"},
    {VoiceClientUtilities::ERROR_OPERATOR_LOAD_FAILED, 88, L"Operator load failed."},
    {VoiceClientUtilities::ERROR_NO_OPERATORS_IN_TEAM, 164, L"No operators in this team."},
    {VoiceClientUtilities::ERROR_OPERATOR_FILES, 91, L"Unable to retrieve operator files."},
    {VoiceClientUtilities::ERROR_INTERNAL, 92, L"Internal error loading operator."},
    {VoiceClientUtilities::ERROR_TASK_LOAD_FAILED, 82, L"Task load failed."},
    {VoiceClientUtilities::ERROR_NO_TASK_LIST, 94, L"No task list file found.  Task unchanged."},
    {VoiceClientUtilities::ERROR_TASK_CHANGE, 93, L"Software error while changing task.  Task unchanged."},
}};

// The text without its leading periods and blanks.
std::wstring withoutLeadingPeriods(const std::wstring& text) {
    // Blanks and periods are stripped in any mix, so ". . Go on" becomes "Go on". A text made of
    // nothing else gives an empty string, since substr must not be called with npos.
    const std::size_t first = text.find_first_not_of(L". ");
    return first == std::wstring::npos ? std::wstring() : text.substr(first);
}

} // namespace

// Speaks the current task as opening, name and closing phrase, and can show the same words on the
// display. The joined text is built even when recorded speech is used, because the display needs
// it in one piece.
void VoiceClientUtilitiesImpl::speakCurrentTask(bool showOnDisplay, bool withClosingPhrase) {
    const std::wstring key = getCurrentTaskPk();
    // The spoken name is lowered for speech; when there is none, the task's key stands in for it
    // unchanged.
    std::wstring name = OSIL::toLower(getCurrentTaskSpokenName());
    if (name.empty())
        name = key;

    std::wstring text;
    if (key.empty()) {
        // Without a task there is something to say only when the closing phrase was asked for.
        // speakTaskNameAfterLanguageSwitch passes false, so it stays silent here and leaves the
        // display alone.
        if (!withClosingPhrase)
            return;
        text = loadSystring(4);
        speakText(text, Vextrel::Speak::FLAG_KILLABLE);
    } else {
        const std::wstring opening = loadSystring(2);
        const std::wstring closing = withClosingPhrase ? loadSystring(3) : std::wstring();
        // No blank is put before the closing phrase, so that its own leading punctuation joins the
        // name: "picking" and ". Go on" give "picking. Go on".
        text = opening + L" " + name + closing;
        if (SPK_isRecordedSpeechLoaded()) {
            SPK_VSpeakTxtID(2, Vextrel::Speak::FLAG_KILLABLE);
            SPK_VSpeakPszTxt(name.c_str(), Vextrel::Speak::FLAG_KILLABLE, nullptr);
            if (withClosingPhrase) {
                unsigned offset = 0;
                unsigned char format = 0;
                // Offset and format are only there to receive the lookup's results; what counts is
                // whether a recording exists. If not, the phrase is spoken as text, without the
                // periods that would otherwise start an utterance of its own.
                if (SPK_speakRecordedPrompt(closing.c_str(), &offset, &format))
                    SPK_VSpeakTxtID(3, Vextrel::Speak::FLAG_KILLABLE);
                else
                    SPK_VSpeakPszTxt(withoutLeadingPeriods(closing).c_str(), Vextrel::Speak::FLAG_KILLABLE,
                                     nullptr);
            }
        } else {
            speakText(text, Vextrel::Speak::FLAG_KILLABLE);
        }
    }
    if (showOnDisplay && !text.empty())
        COMM_displayDialog(text.c_str(), 8);
}

void VoiceClientUtilitiesImpl::speakTaskNameAfterLanguageSwitch() {
    // With the setting off, the language-changed mark is left as it is.
    if (COMM_speakTaskNameIfLangChanges() && COMM_isVoiceLangChanged()) {
        // Cleared before speaking, so that one language switch leads to one announcement even if
        // this is called again.
        COMM_setVoiceLangChanged(0);
        speakCurrentTask(false, false);
    }
}

// Runs in two steps: prompt 19 comes first when no operator is loaded or the loaded one has an
// empty name, then the question about operatorName follows in either case.
void VoiceClientUtilitiesImpl::speakOperatorPrompt(const std::wstring& operatorName) {
    if (!m_loads->isOperatorLoaded()) {
        SPK_VSpeakTxtID(19, Vextrel::Speak::FLAG_NON_KILLABLE);
    } else {
        char* configured = nullptr;
        OPER_getOperName(&configured);
        // A null name is a failed read and is only logged, whereas an empty one counts as no
        // operator and gets the same prompt as the unloaded case.
        if (configured == nullptr)
            FLDBUG_sendPrintf(L"DIALOG: error retrieving current operator name string\n");
        else if (*configured == '\0')
            SPK_VSpeakTxtID(19, Vextrel::Speak::FLAG_NON_KILLABLE);
        SYSMEM_free(configured);
    }

    // Fixed phrases go out by id and the name as text, so recordings can be used for each part.
    // The order must stay the same as in the joined text below.
    if (SPK_isRecordedSpeechLoaded()) {
        SPK_VSpeakTxtID(190, Vextrel::Speak::FLAG_NON_KILLABLE);
        SPK_VProcessAndSpeakPszTxt(operatorName.c_str(), Vextrel::Speak::FLAG_NON_KILLABLE, nullptr, nullptr);
        SPK_VSpeakTxtID(191, Vextrel::Speak::FLAG_NON_KILLABLE);
        SPK_VProcessAndSpeakPszTxt(operatorName.c_str(), Vextrel::Speak::FLAG_NON_KILLABLE, nullptr, nullptr);
        if (m_extendedWait)
            SPK_VSpeakTxtID(246, Vextrel::Speak::FLAG_NON_KILLABLE);
        SPK_VSpeakTxtID(159, Vextrel::Speak::FLAG_NON_KILLABLE);
        return;
    }
    // For the name "Ann" this gives the text of 190, "Ann.", the text of 191, "Ann.", then 246
    // during an extended wait, and 159 last.
    std::wstring text =
        loadSystring(190) + L" " + operatorName + L". " + loadSystring(191) + L" " + operatorName + L".";
    if (m_extendedWait)
        text += L" " + loadSystring(246);
    text += L" " + loadSystring(159);
    // The cut takes from the end, so with a very long name the closing phrases are lost before the
    // name is.
    if (text.size() > OPERATOR_PROMPT_LIMIT)
        text.resize(OPERATOR_PROMPT_LIMIT);
    SPK_VSpeakPszTxt(text.c_str(), Vextrel::Speak::FLAG_KILLABLE, nullptr);
}

// True only if voice and operator both load automatically, the prompt is not configured to stay in
// the current voice, and the headset has an address to compare.
bool VoiceClientUtilitiesImpl::isHeadsetVoiceCheckNeeded() {
    if (!isAutoVoiceLoadEnabled() || !isAutoOperatorLoadEnabled())
        return false;
    int currentVoice = 0;
    CONFIG_getIntParam("AutoOperLoadPromptInCurrentVoice", &currentVoice, 0);
    if (currentVoice != 0)
        return false;
    // Without an address a change of headset cannot be detected, so the answer is no rather than a
    // check on every call.
    if (getHeadsetAddress().empty()) {
        FLDBUG_sendPrintf(L"DIALOG: Headset doesn't have valid ID.  Can't tell if it changed.");
        return false;
    }
    return true;
}

void VoiceClientUtilitiesImpl::volumeUp() {
    int32_t level = 1;
    OPERDAT_adjustOutputVolume(1, &level);
    // The level after the adjustment picks the answer: reaching 10 speaks prompt 22, while 7
    // speaks 23.
    SPK_VSpeakTxtID(level == 10 ? 22 : 23, Vextrel::Speak::FLAG_NON_KILLABLE);
}

void VoiceClientUtilitiesImpl::volumeDown() {
    int32_t level = 1;
    OPERDAT_adjustOutputVolume(2, &level);
    // The mirror of volumeUp: arriving at level 1 speaks prompt 24, while 2 speaks 25.
    SPK_VSpeakTxtID(level == 1 ? 24 : 25, Vextrel::Speak::FLAG_NON_KILLABLE);
}

// Accepts only the numbers in DIALOG_ERRORS; any other is logged and thrown as a runtime_error, so
// a new error number needs its row in the table first.
void VoiceClientUtilitiesImpl::reportDialogError(int32_t errorNumber) {
    for (const DialogError& error : DIALOG_ERRORS) {
        if (error.number == errorNumber) {
            // The spoken message while the application has the focus, else only the error.
            ERROR_errorMsg(static_cast<unsigned short>(error.number), appHasFocus() ? error.systringId : 0,
                           error.text);
            COMM_displayDialog(error.text, 0);
            return;
        }
    }
    OSIL::OSIL_Assert("FALSE", "VoiceClient\\VoiceClientUtilities", 2826);
    const std::string text = "Unknown error num: " + std::to_string(errorNumber);
    logError(OSIL::widen(text));
    throw std::runtime_error(text);
}

bool VoiceClientUtilitiesImpl::taskPackageHasVadFile(const std::wstring& zipPath) {
    DidaruzuDovodoro::ZipFile archive(OSIL::narrow(zipPath), OSIL::CODE_PAGE_UTF8);
    // A package that cannot be opened gives the same false as one without a voice application;
    // only the log tells the two apart.
    if (archive.open() != 0) {
        logInfo(L"ZIP EXTRACTION: failed to open zip file = " + zipPath);
        return false;
    }
    bool found = false;
    for (const std::wstring& entry : archive.getFileList()) {
        // The length test comes first because size() - 4 would wrap around for a shorter name and
        // make substr throw. "app.VAD" matches, as the ending is compared in lower case.
        if (entry.size() >= 4 && OSIL::toLower(entry.substr(entry.size() - 4)) == L".vad") {
            found = true;
            break;
        }
    }
    archive.close();
    return found;
}
