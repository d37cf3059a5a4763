// Text preparation and the phonetic dictionary on any text: tags, numbers, spelling, comma runs,
// phrases, substitution and its rules never read or write out of bounds, and an unbalanced text is
// spoken as it came. The first byte chooses the options and the code page, the bytes up to the
// first 0 are a dictionary file, the rest the text.
#include "lib_vextrel/SPEAK/TextPrep/PhoneticDictionary.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Vextrel::TextPrep;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const unsigned codePage = (mode & 0x01) ? 1252 : 65001;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find('\0');
    const std::string file = split == std::string::npos ? std::string() : rest.substr(0, split);
    const std::string bytes = split == std::string::npos ? rest : rest.substr(split + 1);
    const std::wstring text = DidaruzuDovodoro::OSIL::widen(bytes, codePage);

    Options options;
    options.convertFullWidth = (mode & 0x02) != 0;
    options.maxSpeakAsNumber = (mode & 0x04) ? MAX_SPEAK_AS_NUMBER_LIMIT : 99;
    Engine engine;
    engine.language = (mode & 0x08) ? 3 : 0;
    engine.japaneseDigits = (mode & 0x10) != 0;
    engine.longPause = [](int commas) { return std::wstring(static_cast<size_t>(commas), L'~'); };

    const Prepared prepared = prepare(text, 0x1, options, engine);
    if (!prepared.tagsOk && (prepared.phrases.size() != 1 || prepared.phrases[0].text != prepared.text))
        std::abort();
    std::vector<wchar_t> buffer(text.begin(), text.end());
    buffer.push_back(0);
    if (PszReplaceLeadingCommasWithSpaces(buffer.data()) != buffer.data())
        std::abort();

    PhoneticSubstitutionDictionary dictionary;
    dictionary.insert(L"en_US", 0, L"-", L"minus", L"minus");
    FILE* stream = fmemopen(const_cast<char*>(file.data()), file.size(), "r");
    if (stream != nullptr) {
        dictionary.loadFromFile(stream, codePage, 1);
        std::fclose(stream);
    }
    for (int m = 0; m < 2; ++m) {
        const auto substituted = dictionary.substitute(text, m);
        applySubstitutionRules(*substituted, dictionary.getDashWord(), (mode & 0x20) != 0,
                               (mode & 0x40) != 0);
        dictionary.substituteFrom(text, m, L".");
    }
    return 0;
}
