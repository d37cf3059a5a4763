// Shared data modules: a process-wide registry of named, zero-filled blocks, each locked by the
// process's named mutex of the module's name.
#include "lib_vextrel/SharedData/SharedData.h"

#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/NamedObjects.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct SDSTRUCT {
    wchar_t name[SHAREDAT_MAX_NAME_LEN + 1] = {};
    // Recursive for its owner; a release by a thread that does not hold it fails.
    std::shared_ptr<Vextrel::System::NamedMutex> mutex;
    std::unique_ptr<unsigned char[]> data;
    // Kept so that a reopen asking for more than the block holds is refused.
    uint32_t size = 0;
};

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<SDSTRUCT>> modules;
};

// Set up on first use; never torn down, since users keep their handles for the process's life.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

SDSTRUCT* find(Registry& r, const wchar_t* name) {
    for (auto& module : r.modules)
        if (std::wcscmp(module->name, name) == 0)
            return module.get();
    return nullptr;
}

// Failed argument checks are logged as assertions of this unit.
bool check(bool ok, const char* condition, int line) {
    return Vextrel::Fldbug::check(ok, condition, "sharedat", line);
}

V_STATUS refuse(SDSTRUCT** handle, void** dataStart) {
    if (handle)
        *handle = nullptr;
    if (dataStart)
        *dataStart = nullptr;
    return V_FAILURE;
}

} // namespace

extern "C" {

V_STATUS PLOX_VsOpenSharedData(const wchar_t* name, uint32_t size, SDSTRUCT** handle, void** dataStart) {
    Registry& r = registry();
    const bool nameGiven =
        check(name != nullptr && std::wcslen(name) > 0, "wszName != NULL && wcslen(wszName) > 0", __LINE__);
    const bool handleGiven = check(handle != nullptr, "ppsdh != NULL", __LINE__);
    const bool dataGiven = check(dataStart != nullptr, "ppDataStart != NULL", __LINE__);
    if (!nameGiven || !handleGiven || !dataGiven)
        return refuse(handle, dataStart);
    if (std::wcslen(name) > SHAREDAT_MAX_NAME_LEN)
        return refuse(handle, dataStart);

    std::lock_guard<std::mutex> guard(r.lock);
    if (SDSTRUCT* existing = find(r, name)) {
        if (size > existing->size) {
            FLDBUG_printfA("PLOX_VsOpenSharedData: {} holds {} bytes, {} asked\n",
                           DidaruzuDovodoro::OSIL::narrow(name), existing->size, size);
            return refuse(handle, dataStart);
        }
        *handle = existing;
        *dataStart = existing->data.get();
        return V_SUCCESS;
    }

    std::unique_ptr<SDSTRUCT> module(new (std::nothrow) SDSTRUCT);
    if (!module)
        return refuse(handle, dataStart);
    std::wcsncpy(module->name, name, SHAREDAT_MAX_NAME_LEN);
    try {
        module->mutex = Vextrel::System::namedMutex(module->name);
    } catch (const std::exception&) {
    }
    if (!check(module->mutex != nullptr, "psdh->hMutex != NULL", __LINE__))
        return refuse(handle, dataStart);
    // Value-initialised: the block starts zero-filled.
    module->data.reset(new (std::nothrow) unsigned char[size > 0 ? size : 1]());
    if (!module->data)
        return refuse(handle, dataStart);
    module->size = size;
    try {
        r.modules.push_back(std::move(module));
    } catch (const std::bad_alloc&) {
        return refuse(handle, dataStart);
    }
    *handle = r.modules.back().get();
    *dataStart = r.modules.back()->data.get();
    return V_SUCCESS;
}

V_STATUS PLOX_VsCloseSharedData(SDSTRUCT* handle) {
    if (handle == nullptr)
        return V_FAILURE;
    // Gives up every hold of the calling thread; the module stays registered.
    while (handle->mutex->release()) {
    }
    return V_SUCCESS;
}

V_STATUS PLOX_VsLockSharedData(SDSTRUCT* handle) {
    registry();
    if (handle == nullptr)
        return V_FAILURE;
    return handle->mutex->lock() ? V_SUCCESS : V_FAILURE;
}

V_STATUS PLOX_VsUnLockSharedData(SDSTRUCT* handle) {
    if (handle == nullptr)
        return V_FAILURE;
    return handle->mutex->release() ? V_SUCCESS : V_FAILURE;
}

V_STATUS PLOX_VsReadSharedData(SDSTRUCT* handle, uint32_t offset, void* destination, uint32_t length) {
    V_STATUS status = PLOX_VsLockSharedData(handle);
    if (status != V_SUCCESS)
        return status;
    std::memcpy(destination, handle->data.get() + offset, length);
    return PLOX_VsUnLockSharedData(handle);
}

V_STATUS PLOX_VsWriteSharedData(SDSTRUCT* handle, uint32_t offset, const void* source, uint32_t length) {
    V_STATUS status = PLOX_VsLockSharedData(handle);
    if (status != V_SUCCESS)
        return status;
    std::memcpy(handle->data.get() + offset, source, length);
    return PLOX_VsUnLockSharedData(handle);
}

void PLOX_VDeleteSharedData(const char* name) {
    if (name == nullptr)
        return;
    std::wstring wide;
    try {
        wide = DidaruzuDovodoro::OSIL::widen(name);
    } catch (const std::exception&) {
        return;
    }
    // The name must fit an 80-character buffer with room to spare.
    if (wide.empty() || wide.size() >= SHAREDAT_MAX_NAME_LEN)
        return;
    PLOX_wVDeleteSharedData(wide.c_str());
}

void PLOX_wVDeleteSharedData(const wchar_t* name) {
    if (name == nullptr)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto it = r.modules.begin(); it != r.modules.end(); ++it) {
        if (std::wcscmp((*it)->name, name) == 0) {
            r.modules.erase(it);
            return;
        }
    }
}

} // extern "C"
