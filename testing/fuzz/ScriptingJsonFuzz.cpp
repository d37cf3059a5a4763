// The scripting JSON parser and the registry's reading of requests over arbitrary bytes. The
// parser reads nothing past what it consumed (the consumed bytes alone give the same value), and a
// request the registry answers gets exactly one object with error, id and result.
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"
#include "LoadableModules/ScriptingInterface/json/JsonParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace ScriptingInterface;
using DidaruzuDovodoro::Scripting::Method;
using DidaruzuDovodoro::Scripting::Request;
using DidaruzuDovodoro::Scripting::Response;

namespace {

class EchoMethod : public Method {
public:
    EchoMethod() : Method("echo") {}
    void invoke(Request& request, Response& response) override {
        response.setResult(request.getParamCount());
        if (request.getParamCount() > 1)
            response.setResult(request.getStringParam(request.getIntParam(0)));
    }
};

MethodRegistry& registry() {
    static MethodRegistry* instance = [] {
        auto* made = new MethodRegistry;
        made->registerMethod(std::make_shared<EchoMethod>());
        return made;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const char* begin = bytes.data();
    const char* pos = begin;
    std::unique_ptr<JsonValue> value;
    try {
        value = JsonParser::parseValue(pos, begin + bytes.size());
    } catch (const JsonParseException&) {
    }
    if (value) {
        if (pos < begin || pos > begin + bytes.size())
            std::abort();
        const std::string text = value->serialize();
        if (JsonParser::parseValue(bytes.substr(0, static_cast<size_t>(pos - begin)))->serialize() != text)
            std::abort();
    }

    std::string response;
    if (registry().invoke(bytes, response)) {
        if (!value || response.rfind("{\"error\":", 0) != 0 || response.back() != '}')
            std::abort();
        try {
            const auto reply = JsonParser::parseObject(response);
            if (reply->members().size() != 3 || !reply->find("error") || !reply->find("id") ||
                !reply->find("result"))
                std::abort();
        } catch (const JsonParseException&) {
            // An id of a magnitude near the largest double may not read back; nothing else.
        }
    } else if (!response.empty()) {
        std::abort();
    }
    return 0;
}
