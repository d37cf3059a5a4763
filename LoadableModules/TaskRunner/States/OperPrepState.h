// The task is to run, but the recognizer is still preparing the operator.
#pragma once

#include "LoadableModules/TaskRunner/States/TaskRunnerStateTable.h"

class OperPrepState final : public TabledTaskRunnerState<OperPrepState, TaskRunnerStateTable::OPERPREP> {
public:
    // The one instance.
    static OperPrepState* instance();

    // Its OWN cells of the table.
    TaskRunnerState* sleep(Context context) override;
    TaskRunnerState* wakeup(Context context) override;
    TaskRunnerState* goInactive(Context context) override;
    TaskRunnerState* shutdown(Context context) override;

private:
    OperPrepState() = default;
};
