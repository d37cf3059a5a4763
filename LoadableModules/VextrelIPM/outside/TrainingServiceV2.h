// Service "DidaruzuDovodoro::TrainingServiceV2": a training display that shows progress and may
// need a comm port of its own.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

namespace DidaruzuDovodoro {

class TrainingServiceV2 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::TrainingServiceV2";

    // The virtual channel of the training device ("TrainDevice").
    virtual void setCommChannelName(const std::wstring& name) = 0;
    virtual void setOperationPercentage(const std::wstring& text, int percentage) = 0;
    // True when the comm ports are to be allocated again as training starts and ends.
    virtual bool requiresCommPortAllocation() = 0;
};

} // namespace DidaruzuDovodoro
