#include "LoadableModules/VextrelIPM/services/ConfigParamSvcImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cwctype>
#include <utility>

namespace VextrelApplication {

namespace {

// What a "%d" scan would read: blanks, an optional sign, at least one digit.
bool startsWithInteger(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        ++i;
    return i < text.size() && text[i] >= L'0' && text[i] <= L'9';
}

// A name the writer can store as one parameter: not empty, no assignment or line separator.
bool isPlainName(const std::wstring& name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](wchar_t c) {
        return c == L'=' || std::iswcntrl(static_cast<wint_t>(c));
    });
}

} // namespace

ConfigParamSvcImpl::ConfigParamSvcImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    BRONTHEIM_LOG(m_logger, info, L"Config Parameter Service was created");
}

ConfigParamSvcImpl::~ConfigParamSvcImpl() {
    BRONTHEIM_LOG(m_logger, info, L"Config Parameter Service was destroyed");
}

void ConfigParamSvcImpl::warn(const wchar_t* text) {
    BRONTHEIM_LOG(m_logger, warn, text);
}

void ConfigParamSvcImpl::error(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, error, text);
}

bool ConfigParamSvcImpl::getParam(std::wstring name, std::wstring& value) {
    GetParamFunction get;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        get = m_get;
    }
    if (!get) {
        warn(L"Can't get config parameters while func pointer is null");
        return false;
    }
    wchar_t buffer[PARAM_BUFFER_LENGTH] = {};
    const bool found = get(name.c_str(), buffer, PARAM_BUFFER_LENGTH);
    buffer[PARAM_BUFFER_LENGTH - 1] = L'\0';
    value.assign(buffer);
    return found;
}

bool ConfigParamSvcImpl::getParamAsInt(std::wstring name, int32_t& value) {
    std::wstring text;
    if (!getParam(name, text))
        return false;
    if (!startsWithInteger(text)) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Couldn't convert param value to int. Param: " + name + L" Value: " + text);
        return false;
    }
    value = DidaruzuDovodoro::OSIL::parseLeadingInteger(text);
    return true;
}

bool ConfigParamSvcImpl::getCompositeParamAsInt(std::wstring prefix, std::wstring suffix, int32_t& value) {
    std::wstring name = prefix + L"_" + suffix;
    for (wchar_t& c : name) {
        if (!std::iswalnum(static_cast<wint_t>(c)))
            c = L'_';
    }
    return getParamAsInt(name, value);
}

bool ConfigParamSvcImpl::setParams(int32_t source, const ConfigParamValues& values) {
    SetParamsFunction set;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        set = m_set;
    }
    if (!set) {
        warn(L"Can't set config parameters while func pointer is null");
        return false;
    }
    // Values may be secrets, so only names are logged.
    std::wstring names;
    for (const auto& parameter : values) {
        if (!isPlainName(parameter.name)) {
            error(L"Refusing to set a config parameter with an invalid name");
            return false;
        }
        names += (names.empty() ? L"" : L", ") + parameter.name;
    }
    if (set(source, values))
        return true;
    BRONTHEIM_LOG(m_logger, info, L"Couldn't set config parameter: " + names);
    return false;
}

void ConfigParamSvcImpl::eraseTaskParams() {
    EraseParamsFunction erase;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        erase = m_erase;
    }
    if (!erase) {
        warn(L"Can't erase task config parameters while func pointer is null");
        return;
    }
    erase(TASK_CONFIG_CLASS);
}

void ConfigParamSvcImpl::registerListener(std::shared_ptr<ConfigParamListenerV1> listener) {
    if (!listener) {
        error(L"Trying to register a NULL listener in Config Param Svc");
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.push_back(listener);
}

void ConfigParamSvcImpl::unregisterListener(std::shared_ptr<ConfigParamListenerV1> listener) {
    if (!listener) {
        error(L"Trying to unregister a NULL listener in Config Param Svc");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                     [&listener](const auto& entry) { return entry.lock() == listener; });
        if (it != m_listeners.end()) {
            m_listeners.erase(it);
            return;
        }
    }
    error(L"Trying to remove a listener that doesn't exist.");
}

void ConfigParamSvcImpl::paramValueChanged(const wchar_t*, const wchar_t*) {}

void ConfigParamSvcImpl::notifyListeners() {
    std::vector<std::weak_ptr<ConfigParamListenerV1>> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listeners = m_listeners;
    }
    for (const auto& entry : listeners) {
        if (const auto listener = entry.lock())
            listener->onConfigParamsChanged();
        else
            error(L"couldn't lock config param listener");
    }
}

void ConfigParamSvcImpl::setGetParamFunction(GetParamFunction function) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_get = std::move(function);
}

void ConfigParamSvcImpl::setSetParamsFunction(SetParamsFunction function) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = std::move(function);
}

void ConfigParamSvcImpl::setEraseParamsFunction(EraseParamsFunction function) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_erase = std::move(function);
}

} // namespace VextrelApplication
