// Service "DidaruzuDovodoro::InProcessModuleLoaderServiceV2": the module loader as other modules
// reach it, to swap the voice module and to start and stop single modules.
#pragma once

#include "Main/ModuleManager/InProcessModuleLoaderServiceV1.h"

#include <string>

namespace DidaruzuDovodoro {

// The three module operations change the loader's module list: one caller at a time, and never
// while the host starts or shuts the modules down.
class InProcessModuleLoaderServiceV2 : public InProcessModuleLoaderServiceV1 {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::InProcessModuleLoaderServiceV2";

    ~InProcessModuleLoaderServiceV2() override = default;

    // Stops the module named oldName (matched without case) and starts newName in its place.
    // An empty newName or an unknown oldName throws std::exception.
    virtual void replaceModule(const std::wstring& newName, const std::wstring& oldName) = 0;
    // Starts one more module at the end of the list; phase failures are thrown.
    virtual void startModule(const std::wstring& name) = 0;
    // Stops, unloads and deletes the files of the first module of that exact name; silent when none.
    virtual void stopModule(const std::wstring& name) = 0;
};

} // namespace DidaruzuDovodoro
