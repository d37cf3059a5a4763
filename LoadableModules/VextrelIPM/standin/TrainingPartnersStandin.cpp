// Scripted stand-in of the display calls training uses; see TrainingPartnersStandin.h.
#include "LoadableModules/VextrelIPM/standin/TrainingPartnersStandin.h"

#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <mutex>

using VextrelApplication::standin::record;
namespace training = VextrelApplication::standin::training;

namespace {

std::mutex g_mutex;
training::Script g_script;

training::Script currentScript() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_script;
}

} // namespace

extern "C" {

uint32_t COMM_getDisplayDialogTargets(void) {
    record("COMM_getDisplayDialogTargets");
    return currentScript().displayTargets;
}

void COMM_showMessageBrowser(void) {
    record("COMM_showMessageBrowser");
}

void COMM_hideMessageBrowser(void) {
    record("COMM_hideMessageBrowser");
}

} // extern "C"

namespace VextrelApplication::standin::training {

void setScript(const Script& script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script = script;
}

} // namespace VextrelApplication::standin::training
