// Service "DidaruzuDovodoro::Scripting::RegistryServiceV1": named methods any module offers to
// remote scripting clients.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>
#include <string>
#include <utility>

namespace DidaruzuDovodoro::Scripting {

// What a method reads: the elements of the request's "params" array.
class Request {
public:
    virtual ~Request() = default;
    virtual int getParamCount() const = 0;
    // The element must be a JSON number.
    virtual double getNumberParam(int index) const = 0;
    // getNumberParam truncated toward zero.
    virtual int getIntParam(int index) const = 0;
    // The element must be a JSON string.
    virtual std::string getStringParam(int index) const = 0;
};

// What a method fills: a result and an error, both JSON null at the start.
class Response {
public:
    virtual ~Response() = default;
    virtual void setResult(std::string value) = 0;
    virtual void setResult(double value) = 0;
    virtual void setResult(int value) = 0;
    virtual void setNullResult() = 0;
    virtual void setError(std::string message) = 0;
};

class Method {
public:
    explicit Method(std::string name) : m_name(std::move(name)) {}
    virtual ~Method() = default;
    // Runs on the scripting server's thread and may throw.
    virtual void invoke(Request& request, Response& response) = 0;
    const std::string& getName() const { return m_name; }

private:
    const std::string m_name;
};

class MethodRegistryServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Scripting::RegistryServiceV1";

    // False when a method of that name is registered already.
    virtual bool registerMethod(std::shared_ptr<Method> method) = 0;
    // True when a method was removed.
    virtual bool deregisterMethod(const std::string& name) = 0;
};

} // namespace DidaruzuDovodoro::Scripting
