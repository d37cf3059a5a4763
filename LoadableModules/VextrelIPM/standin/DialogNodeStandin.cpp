// Stand-in of the dialogue's node "V_DIALOG": start-up wake-up, one spoken language string, and
// power-off acknowledgements.
#include "LoadableModules/VextrelIPM/standin/DialogNodeStandin.h"

#include "LoadableModules/VextrelIPM/standin/CommStandin.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/STARTUP/STARTUP.h"

#include <string>

namespace VextrelApplication::standin {

namespace {

constexpr uint16_t DIALOG_MAX_MESSAGE = 257;

void dialogBody(NodeThread& thread, uint16_t id) {
    if (!STARTUP_waitForWakeup())
        return;
    const PMS_STATUS status = SPK_VSpeakTxtID(DIALOG_STARTUP_STRING_ID, Vextrel::Speak::FLAG_NON_KILLABLE);
    record("V_DIALOG.spoke",
           L"id=" + std::to_wstring(DIALOG_STARTUP_STRING_ID) + L" status=" + std::to_wstring(status));
    thread.serve(id);
}

} // namespace

NodeThread& dialogNodeThread() {
    static NodeThread thread;
    return thread;
}

bool startDialogNodeStandin() {
    record("startDialogNodeStandin");
    return dialogNodeThread().start("Dialog", "V_DIALOG", DIALOG_MAX_MESSAGE, dialogBody);
}

void stopDialogNodeStandin() {
    dialogNodeThread().stop();
}

} // namespace VextrelApplication::standin
