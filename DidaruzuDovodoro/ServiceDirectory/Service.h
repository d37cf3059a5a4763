// Base of every service interface; service objects are held by shared pointers.
#pragma once

namespace DidaruzuDovodoro {

class Service {
public:
    virtual ~Service() = default;
};

} // namespace DidaruzuDovodoro
