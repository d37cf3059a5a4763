// Reading the simulator's device file.
#include "Platform/Bluetooth/SimDeviceFile.h"

#include "DidaruzuDovodoro/Audio/BtAddressText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <json/reader.h>
#include <json/value.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace {

struct ErrnoName {
    const char* name;
    int code;
};

const ErrnoName ERRNO_NAMES[] = {
    {"EACCES", EACCES},
    {"EPERM", EPERM},
    {"ENETDOWN", ENETDOWN},
    {"ENETUNREACH", ENETUNREACH},
    {"ENODEV", ENODEV},
    {"EBUSY", EBUSY},
    {"EIO", EIO},
    {"ETIMEDOUT", ETIMEDOUT},
    {"ECONNREFUSED", ECONNREFUSED},
    {"ECONNRESET", ECONNRESET},
    {"ECONNABORTED", ECONNABORTED},
    {"ENOBUFS", ENOBUFS},
    {"EAFNOSUPPORT", EAFNOSUPPORT},
    {"EINVAL", EINVAL},
    {"EFAULT", EFAULT},
    {"ENOTSOCK", ENOTSOCK},
};

[[noreturn]] void fail(const std::string& where, const std::string& why) {
    throw SimDeviceFileError(where.empty() ? why : where + ": " + why);
}

void checkKeys(const Json::Value& object, const std::string& where,
               std::initializer_list<const char*> allowed) {
    if (!object.isObject())
        fail(where, "must be an object");
    std::set<std::string> known(allowed.begin(), allowed.end());
    for (const std::string& key : object.getMemberNames()) {
        if (!known.count(key))
            fail(where, "unknown key \"" + key + "\"");
    }
}

int intIn(const Json::Value& value, const std::string& where, int low, int high) {
    if (!value.isInt() || value.asInt() < low || value.asInt() > high)
        fail(where, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return value.asInt();
}

bool boolean(const Json::Value& value, const std::string& where) {
    if (!value.isBool())
        fail(where, "must be true or false");
    return value.asBool();
}

std::string text(const Json::Value& value, const std::string& where) {
    if (!value.isString())
        fail(where, "must be a string");
    return value.asString();
}

int errnoValue(const Json::Value& value, const std::string& where) {
    const std::string name = text(value, where);
    const int code = simErrnoFromName(name);
    if (code == 0)
        fail(where, "unknown error name \"" + name + "\"");
    return code;
}

BtAddr address(const Json::Value& value, const std::string& where) {
    const std::optional<BtAddr> parsed = parseSimAddress(text(value, where));
    if (!parsed)
        fail(where, "not a device address (12 hex digits or the colon form)");
    return *parsed;
}

SimDevice parseDevice(const Json::Value& entry, const std::string& where) {
    checkKeys(entry, where,
              {"address", "name", "inquiryDelayMs", "discoverable", "services", "channels", "pin",
               "encryption", "connectError"});
    SimDevice device;
    if (!entry.isMember("address"))
        fail(where, "no \"address\"");
    device.address = address(entry["address"], where + ".address");
    if (entry.isMember("name") && !entry["name"].isNull())
        device.name = text(entry["name"], where + ".name");
    if (entry.isMember("inquiryDelayMs"))
        device.inquiryDelayMs = intIn(entry["inquiryDelayMs"], where + ".inquiryDelayMs", 0, 600000);
    if (entry.isMember("discoverable"))
        device.discoverable = boolean(entry["discoverable"], where + ".discoverable");
    if (entry.isMember("encryption"))
        device.encryption = boolean(entry["encryption"], where + ".encryption");
    if (entry.isMember("connectError"))
        device.connectError = errnoValue(entry["connectError"], where + ".connectError");
    if (entry.isMember("pin")) {
        const std::string pin = text(entry["pin"], where + ".pin");
        if (pin.empty() || pin.size() > 16)
            fail(where + ".pin", "must hold 1 to 16 characters");
        device.pin = pin;
    }
    if (entry.isMember("services")) {
        const Json::Value& services = entry["services"];
        if (!services.isArray())
            fail(where + ".services", "must be a list");
        for (Json::ArrayIndex i = 0; i < services.size(); ++i) {
            const std::string at = where + ".services[" + std::to_string(i) + "]";
            checkKeys(services[i], at, {"uuid", "channel"});
            if (!services[i].isMember("uuid") || !services[i].isMember("channel"))
                fail(at, "needs \"uuid\" and \"channel\"");
            SimService service;
            const std::optional<Uuid128> uuid = parseSimUuid(text(services[i]["uuid"], at + ".uuid"));
            if (!uuid)
                fail(at + ".uuid", "not a UUID (8-4-4-4-12 hex digits, or 4 hex digits)");
            service.uuid = *uuid;
            service.channel = intIn(services[i]["channel"], at + ".channel", 1, 30);
            device.services.push_back(service);
        }
    }
    if (entry.isMember("channels")) {
        const Json::Value& channels = entry["channels"];
        if (!channels.isArray())
            fail(where + ".channels", "must be a list");
        for (Json::ArrayIndex i = 0; i < channels.size(); ++i) {
            const std::string at = where + ".channels[" + std::to_string(i) + "]";
            checkKeys(channels[i], at, {"channel", "port"});
            if (!channels[i].isMember("channel") || !channels[i].isMember("port"))
                fail(at, "needs \"channel\" and \"port\"");
            const int channel = intIn(channels[i]["channel"], at + ".channel", 1, 30);
            const int port = intIn(channels[i]["port"], at + ".port", 1, 65535);
            if (!device.channelPorts.emplace(channel, port).second)
                fail(at, "channel " + std::to_string(channel) + " given twice");
        }
    }
    return device;
}

} // namespace

const SimDevice* SimDeviceConfig::find(BtAddr address) const {
    for (const SimDevice& device : devices) {
        if (device.address == address)
            return &device;
    }
    return nullptr;
}

int simErrnoFromName(const std::string& name) {
    for (const ErrnoName& entry : ERRNO_NAMES) {
        if (name == entry.name)
            return entry.code;
    }
    return 0;
}

std::optional<BtAddr> parseSimAddress(const std::string& text) {
    std::string digits;
    if (text.size() == 17) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (i % 3 != 2)
                digits += text[i];
            else if (text[i] != ':')
                return std::nullopt;
        }
    } else {
        digits = text;
    }
    if (digits.size() != 12)
        return std::nullopt;
    try {
        return Audio::btAddressFromText(OSIL::widen(digits));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::optional<Uuid128> parseSimUuid(const std::string& text) {
    // The Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB.
    Uuid128 out{0, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    if (text.size() == 4) {
        for (size_t i = 0; i < 4; i += 2) {
            const int high = DidaruzuDovodoro::OSIL::hexDigitValue(static_cast<unsigned char>(text[i]));
            const int low = DidaruzuDovodoro::OSIL::hexDigitValue(static_cast<unsigned char>(text[i + 1]));
            if (high < 0 || low < 0)
                return std::nullopt;
            out[2 + i / 2] = static_cast<uint8_t>(high * 16 + low);
        }
        return out;
    }
    if (text.size() != 36 || !Audio::parseBtGuid(OSIL::widen(text), out))
        return std::nullopt;
    return out;
}

std::string simAddressText(BtAddr address) {
    return OSIL::narrow(Audio::btAddressToText(address));
}

std::string simUuidText(const Uuid128& uuid) {
    return OSIL::narrow(Audio::formatBtGuid(uuid));
}

SimDeviceConfig parseSimDeviceFile(const std::string& content) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(content.data(), content.data() + content.size(), &root, &errors);
    } catch (const std::exception& failure) {
        // JsonCpp throws past its nesting limit instead of reporting it.
        errors = failure.what();
    }
    if (!parsed) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' '))
            errors.pop_back();
        fail("", "not valid JSON: " + errors);
    }
    checkKeys(root, "the file",
              {"localAddress", "stateFile", "refuseInquiry", "failInquiryAfter", "failInquiryError",
               "securityError", "devices"});
    SimDeviceConfig config;
    if (!root.isMember("localAddress"))
        fail("", "no \"localAddress\"");
    config.localAddress = address(root["localAddress"], "localAddress");
    if (root.isMember("stateFile")) {
        config.stateFile = text(root["stateFile"], "stateFile");
        if (config.stateFile.empty())
            fail("stateFile", "must not be empty");
    }
    if (root.isMember("refuseInquiry")) {
        const Json::Value& refuse = root["refuseInquiry"];
        if (refuse.isBool())
            config.refuseInquiry = refuse.asBool() ? ENETDOWN : 0;
        else
            config.refuseInquiry = errnoValue(refuse, "refuseInquiry");
    }
    if (root.isMember("failInquiryAfter"))
        config.failInquiryAfter = intIn(root["failInquiryAfter"], "failInquiryAfter", 0, 1000000);
    if (root.isMember("failInquiryError"))
        config.failInquiryError = errnoValue(root["failInquiryError"], "failInquiryError");
    if (root.isMember("securityError"))
        config.securityError = errnoValue(root["securityError"], "securityError");
    if (root.isMember("devices")) {
        const Json::Value& devices = root["devices"];
        if (!devices.isArray())
            fail("devices", "must be a list");
        for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
            const std::string where = "devices[" + std::to_string(i) + "]";
            SimDevice device = parseDevice(devices[i], where);
            if (config.find(device.address) || device.address == config.localAddress)
                fail(where + ".address", simAddressText(device.address) + " given twice");
            config.devices.push_back(std::move(device));
        }
    }
    return config;
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
