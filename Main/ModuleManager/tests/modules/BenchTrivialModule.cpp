// A module that does nothing in any phase, for measuring the loader's own start-up cost.
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

namespace {

class BenchTrivialModule : public DidaruzuDovodoro::InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>&) override {}
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(BenchTrivialModule);
