// The change-task menu: asks the management service for the task packages, tells which task is
// loaded now, offers the tasks on "up" and "down" and hands the chosen one to the load-task state
// as a package to be fetched by its key.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class VoiceClientTaskPackage;

class VoiceClientChangeTaskMenuState : public VoiceClientMenuState {
public:
    static VoiceClientChangeTaskMenuState* instance();

    ~VoiceClientChangeTaskMenuState() override;

    void taskListComplete(int32_t status, ResponseList tasks) override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    // Offered while "ChangeTaskEnabled" is 1.
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;
    void speakPrompt() override;

    // The longest task key a choice may carry, in UTF-16 units.
    static constexpr size_t MAX_TASK_KEY_LENGTH = 514;

private:
    VoiceClientChangeTaskMenuState();

    void initiateTaskSelection();
    void selectCurrentTask();
    void nextEntry();
    void previousEntry();
    void speakCurrentEntry();
    void setTaskList();
    void setPendingTaskPackage(const VoiceClientTaskPackage& package);
    void announceTaskNotUnloadable();
    void reportNoTaskList();
    void reportTaskChangeError();
    bool isChangeTaskEnabled();

    bool leaving = false;
    bool listReady = false;
    ResponseList taskList;
    // Index into taskList; the list's size stands for the menu start.
    size_t listCursor = 0;
};
