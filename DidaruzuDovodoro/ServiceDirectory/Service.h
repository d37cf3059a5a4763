// Base of every service interface; service objects are held by shared pointers.
#pragma once

namespace DidaruzuDovodoro {

class Service {
public:
    Service() = default;
    Service(const Service&) = default;
    Service& operator=(const Service&) = default;
    virtual ~Service() = default;
};

} // namespace DidaruzuDovodoro
