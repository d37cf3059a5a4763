// The engine factory: adapter name -> function that creates the adapter. The engine choice table
// (EngineChoice.h) maps each language id to an adapter name and creates the adapter through here.
//
// Registration: each adapter family library (tts_adapter_<Family>, a static library linking
// host_tts) registers its adapters at static-initialisation time with one registrar object per
// adapter, in one of its source files:
//
//     BRONTHEIM_REGISTER_TTS_ADAPTER(DidaruzuDovodoro::Language::ADAPTER_LH, [](const auto& args) {
//         return std::make_unique<LanguageTtsServiceImplLH>(args.logger, args.dataDirectory,
//                                                           args.languageId, args.audioBuffer);
//     });
//
// The host links the target tts_engines, which carries host_tts and every family library as a
// whole archive, so the registrars are kept. A program that links host_tts alone has the Null
// adapter only; asking for an adapter that is not registered logs an error and throws
// tts_library_exception, like an unknown language.
#pragma once

#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class ServiceDirectoryV1;
}

namespace DidaruzuDovodoro::Language {

// Adapter names, one per adapter class of the engine choice table.
inline constexpr const wchar_t* ADAPTER_LH = L"LH";
inline constexpr const wchar_t* ADAPTER_SS3000 = L"SS3000";
inline constexpr const wchar_t* ADAPTER_SW = L"SW";
inline constexpr const wchar_t* ADAPTER_RSSOLO4 = L"RSSolo4";
inline constexpr const wchar_t* ADAPTER_VMOBILEV5 = L"VMobileV5";
inline constexpr const wchar_t* ADAPTER_ANIMO = L"Animo";
inline constexpr const wchar_t* ADAPTER_VAUTOV5 = L"VAutoV5";
inline constexpr const wchar_t* ADAPTER_HCILAB = L"HciLab";
inline constexpr const wchar_t* ADAPTER_ALPINEON = L"Alpineon";
inline constexpr const wchar_t* ADAPTER_NULL = L"Null";
inline constexpr const wchar_t* ADAPTER_ALPHANUMMOBILE = L"AlphaNumMobile";
inline constexpr const wchar_t* ADAPTER_VEXPRESSIVE = L"VExpressive";

// What the facade hands to an adapter's constructor; each adapter takes the arguments it needs
// (the Null adapter logger and dataDirectory only; AlphaNumMobile also serviceDirectory).
struct EngineAdapterArgs {
    std::shared_ptr<Logger> logger;
    std::shared_ptr<ServiceDirectoryV1> serviceDirectory;
    std::wstring dataDirectory; // the voice module's unpack folder, with its trailing separator
    std::wstring languageId;
    std::vector<unsigned char>& audioBuffer; // the facade's 44,100-byte working buffer
};

using EngineAdapterCreateFunction =
    std::function<std::unique_ptr<LanguageTtsServiceImplBase>(const EngineAdapterArgs&)>;

class EngineFactory {
public:
    // A second registration under the same name (without case) replaces the first.
    static void registerAdapter(const std::wstring& adapterName, EngineAdapterCreateFunction create);
    static void unregisterAdapter(const std::wstring& adapterName);
    // Empty function when the name is not registered.
    static EngineAdapterCreateFunction find(const std::wstring& adapterName);
    static std::vector<std::wstring> registeredAdapters();
};

// Registers at construction; for objects at namespace scope.
struct EngineAdapterRegistrar {
    EngineAdapterRegistrar(const std::wstring& adapterName, EngineAdapterCreateFunction create) {
        EngineFactory::registerAdapter(adapterName, std::move(create));
    }
};

} // namespace DidaruzuDovodoro::Language

#define BRONTHEIM_TTS_ADAPTER_CONCAT2(a, b) a##b
#define BRONTHEIM_TTS_ADAPTER_CONCAT(a, b) BRONTHEIM_TTS_ADAPTER_CONCAT2(a, b)
#define BRONTHEIM_REGISTER_TTS_ADAPTER(adapterName, ...)                                                     \
    namespace {                                                                                              \
    const ::DidaruzuDovodoro::Language::EngineAdapterRegistrar                                               \
        BRONTHEIM_TTS_ADAPTER_CONCAT(g_ttsAdapterRegistrar, __LINE__)(adapterName, __VA_ARGS__);             \
    }
