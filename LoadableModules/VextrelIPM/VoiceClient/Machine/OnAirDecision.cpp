// The on-air decision: from sleep or start-up to the running task, or to the step that obtains
// what is missing (operator by headset, templates, operator or task menu).
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/VoiceClient/LoadStates/VoiceClientAutoOperatorLoadState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/HekkHeadsetConnectMonitor.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientLoadTemplatesState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientNetworkAuthenticationCheckState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/include/OnAirPermissionServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

bool VoiceClientStateMachine::tryGoOnAir() {
    const auto permission = m_onAirPermission.lock();
    if (!permission) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"VC: unable to get onair permission service");
        return false;
    }
    if (!permission->isOnAirPermitted()) {
        logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"VC: Can't transition from sleep right now");
        return false;
    }
    // Pairing comes first; the caller leads to it.
    if (isAutoPairingAllowed())
        return false;

    const auto utilities = getVoiceClientUtilities();
    if (!getTaskRunnerService()->hasTaskPackage()) {
        if (utilities->isProfileLoadPending()) {
            logLine(DidaruzuDovodoro::LOG_LEVEL_INFO,
                    L"VC: Not going on air, task package not loaded and profile load pending");
            utilities->waitForPendingProfileLoad();
            return false;
        }
        enterChangeTaskMenu();
        return true;
    }

    if (utilities->isAutoOperatorLoadEnabled()) {
        const auto monitor = utilities->getHeadsetConnectMonitor();
        if (!monitor || !monitor->hasStoredHeadsetInfo()) {
            logLine(DidaruzuDovodoro::LOG_LEVEL_INFO, L"VC: No headset connected");
        } else if (monitor->hasHeadsetChanged() || !utilities->hasOperatorName()) {
            changeState(VoiceClientAutoOperatorLoadState::instance());
            return true;
        }
    }

    if (!currentOperator) {
        getSpeakService()->VSpeakTxt(getSystringService()->getSystring(19), 1, nullptr);
        enterChangeOperatorMenu();
        return true;
    }

    // Templates not yet of the current operator are marked current before their load: a load that
    // fails (an operator not trained yet has none to fetch) must not bring every later decision
    // back to it, or the operator never gets on air to train. A load that still needs the
    // download comes back by the download flag.
    if (!utilities->areTemplatesCurrent()) {
        utilities->markTemplatesCurrent();
        changeState(VoiceClientLoadTemplatesState::instance());
        return true;
    }
    if (getRecognizerService()->getOperNeedsTemplateDownload()) {
        changeState(VoiceClientLoadTemplatesState::instance());
        return true;
    }
    changeState(VoiceClientNetworkAuthenticationCheckState::instance());
    return true;
}
