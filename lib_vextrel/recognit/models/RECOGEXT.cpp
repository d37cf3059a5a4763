// Model-file types and their extensions: ".b<suffix><n>" for operator word-model files, ".m..." for
// the transfer form, ".?..." matching both; the garbage-model extension; the stored template
// extensions that tell when the host's configuration changed.
#include "lib_vextrel/recognit/models/RECOGEXT.h"

#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/models/ModelHost.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// Builds file extensions and search patterns from an entry index and the host's suffix, and maps
// them back to type codes by building each entry's extension again and comparing. Nothing is
// cached on that path, so a changed host suffix shows at the next call. Only the pair kept by
// RECOGEXT_storeTemplateExtensions lasts between calls; RECOGEXT_templateExtensionsUnchanged
// compares the host's present values with it.
constexpr const char* SOURCE = "recogext";
constexpr int32_t ENTRY_COUNT = RECOGEXT_ENTRY_COUNT;
// The position is the entry index used throughout, and index + 1 is the number in the extension.
// Reordering the codes would therefore give existing files another type.
constexpr uint32_t TYPE_CODES[ENTRY_COUNT] = {MODEL_FILE_TYPE_OLD_QUANTIZED, MODEL_FILE_TYPE_QUANTIZED};
constexpr const char* DEFAULT_SUFFIX = "t";

struct StoredExtensions {
    DidaruzuDovodoro::OSIL::Mutex lock;
    char suffix[RECOGEXT_BUFFER_SIZE] = {};
    char garbage[RECOGEXT_BUFFER_SIZE] = {};
};

// Created at the first call, so it is ready even when another file's static initialisation gets
// here first.
StoredExtensions& stored() {
    static StoredExtensions extensions;
    return extensions;
}

const char* hostSuffix() {
    const auto host = Vextrel::Recog::modelHostConfiguration();
    return host ? host->getTemplateExtensionSuffix() : nullptr;
}

const char* hostGarbageExtension() {
    const auto host = Vextrel::Recog::modelHostConfiguration();
    return host ? host->getGarbageModelExtension() : nullptr;
}

// Copies text into a 64-byte buffer; a longer text is cut at 63 bytes with the assertion.
void putText(char* out, const char* text) {
    const size_t length = strlen(text);
    if (length >= RECOGEXT_BUFFER_SIZE) {
        memcpy(out, text, RECOGEXT_BUFFER_SIZE - 1);
        out[RECOGEXT_BUFFER_SIZE - 1] = '\0';
        DidaruzuDovodoro::OSIL::OSIL_Assert("*destLastCharPtr == '\\0'", SOURCE, __LINE__);
        return;
    }
    memcpy(out, text, length + 1);
}

// "." + letter + S, then N when S is "t", else "_" + N after entry 0.
void buildExtension(char* out, const char* prefix, char letter, const char* suffix, int32_t index) {
    // Index 0 is written as 1.
    char number[16];
    const int written = snprintf(number, sizeof number, "%d", static_cast<int>(index + 1));
    if (written < 0 || strlen(number) != static_cast<size_t>(written))
        DidaruzuDovodoro::OSIL::OSIL_Assert("strlen(strbufWhich) == nActualLength", SOURCE, __LINE__);
    // Twice the output size, so a long suffix is still whole here and putText does the cutting and
    // asserts.
    char text[RECOGEXT_BUFFER_SIZE * 2];
    // The suffix "t" gives ".bt1" and ".bt2"; a suffix "xy" gives ".bxy" and ".bxy_2", the first
    // entry going without a number.
    if (strcmp(suffix, "t") == 0)
        snprintf(text, sizeof text, "%s.%c%s%s", prefix, letter, suffix, number);
    else if (index == 0)
        snprintf(text, sizeof text, "%s.%c%s", prefix, letter, suffix);
    else
        snprintf(text, sizeof text, "%s.%c%s_%s", prefix, letter, suffix, number);
    putText(out, text);
}

// Any negative index stands for the last entry: with two entries, -1 becomes 1. An index past the
// end is refused and left unchanged.
bool resolveIndex(int32_t& index) {
    if (index >= ENTRY_COUNT)
        return false;
    if (index < 0)
        index = ENTRY_COUNT - 1;
    return true;
}

// Either output may be null when only the other form is wanted, but not both. The prefix is empty
// for a plain extension and "*" for a search pattern.
RECOG_STATUS fillForms(int32_t index, const char* prefix, char* bOut, char* mOut) {
    if (!resolveIndex(index) || (!bOut && !mOut))
        return RECOG_FAILURE;
    const char* host = hostSuffix();
    // Only a missing suffix is replaced by the default; an empty one from the host is used as it
    // is.
    const char* suffix = host ? host : DEFAULT_SUFFIX;
    if (bOut)
        buildExtension(bOut, prefix, 'b', suffix, index);
    if (mOut)
        buildExtension(mOut, prefix, 'm', suffix, index);
    return RECOG_SUCCESS;
}

// prefix + "." + the host's garbage-model extension.
RECOG_STATUS garbageText(const char* prefix, char* out) {
    if (!out)
        return RECOG_FAILURE;
    const char* host = hostGarbageExtension();
    char text[RECOGEXT_BUFFER_SIZE * 2];
    snprintf(text, sizeof text, "%s.%s", prefix, host ? host : "gsz");
    putText(out, text);
    return RECOG_SUCCESS;
}

} // namespace

extern "C" {

// Returns 0 for an index past the end; a negative index gives the last entry's code.
uint32_t RECOGEXT_getTypeCode(int32_t index) {
    return resolveIndex(index) ? TYPE_CODES[index] : 0;
}

RECOG_STATUS RECOGEXT_query(int32_t index, char* bExtension, char* mExtension) {
    return fillForms(index, "", bExtension, mExtension);
}

RECOG_STATUS RECOGEXT_queryLast(char* bExtension, char* mExtension) {
    return RECOGEXT_query(-1, bExtension, mExtension);
}

RECOG_STATUS RECOGEXT_getEntryString(int32_t index, char* bPattern, char* mPattern) {
    return fillForms(index, "*", bPattern, mPattern);
}

RECOG_STATUS RECOGEXT_getLastPatterns(char* bPattern, char* mPattern) {
    return RECOGEXT_getEntryString(-1, bPattern, mPattern);
}

RECOG_STATUS RECOGEXT_getAnyPattern(int32_t index, char* pattern) {
    if (!pattern || !resolveIndex(index))
        return RECOG_FAILURE;
    const char* host = hostSuffix();
    // The question mark stands where the other forms have b or m, so one pattern such as "*.?t2"
    // finds both.
    buildExtension(pattern, "*", '?', host ? host : DEFAULT_SUFFIX, index);
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOGEXT_getLastSearchPattern(char* pattern, char*) {
    return RECOGEXT_getEntryString(-1, pattern, nullptr);
}

RECOG_STATUS RECOGEXT_getGarbageExtension(char* extension) {
    return garbageText("", extension);
}

RECOG_STATUS RECOGEXT_getGarbagePattern(char* pattern) {
    return garbageText("*", pattern);
}

RECOG_STATUS RECOGEXT_getGarbageModelPattern(char* pattern) {
    return RECOGEXT_getGarbagePattern(pattern);
}

RECOG_STATUS RECOGEXT_getExtensionForType(uint32_t typeCode, char* extension) {
    if (!extension)
        return RECOG_FAILURE;
    // The flag bits are masked off first, so a type marked as UTF-8 finds the same extension as
    // the plain one.
    const uint32_t base = typeCode & ~MODEL_FILE_TYPE_FLAGS;
    for (int32_t i = 0; i < ENTRY_COUNT; ++i)
        if (TYPE_CODES[i] == base)
            return RECOGEXT_query(i, extension, nullptr);
    return RECOG_FAILURE;
}

RECOG_STATUS RECOGEXT_getModelExtensionFor(const char* bExtension, char* mExtension) {
    if (!bExtension || !mExtension)
        return RECOG_FAILURE;
    // With the suffix "t", ".BT2" matches entry 1 regardless of case and yields ".mt2". Only b
    // forms are compared, so an m form as input fails.
    for (int32_t i = 0; i < ENTRY_COUNT; ++i) {
        char b[RECOGEXT_BUFFER_SIZE];
        if (RECOGEXT_query(i, b, nullptr) == RECOG_SUCCESS && strcasecmp(b, bExtension) == 0)
            return RECOGEXT_query(i, nullptr, mExtension);
    }
    return RECOG_FAILURE;
}

RECOG_STATUS RECOGEXT_getTypeForExtension(const char* extension, uint32_t* typeCode) {
    if (!extension || !typeCode)
        return RECOG_FAILURE;
    for (int32_t i = 0; i < ENTRY_COUNT; ++i) {
        char b[RECOGEXT_BUFFER_SIZE];
        char m[RECOGEXT_BUFFER_SIZE];
        if (RECOGEXT_query(i, b, m) != RECOG_SUCCESS)
            continue;
        if (strcasecmp(b, extension) == 0 || strcasecmp(m, extension) == 0) {
            *typeCode = TYPE_CODES[i];
            // The extension does not tell the text encoding, so the flag comes from the engine's
            // present code page: the same extension can give two different codes.
            if (Vextrel::Recog::modelCodePage() == RECOG_CODE_PAGE_UTF8)
                *typeCode |= MODEL_FILE_TYPE_UTF8;
            return RECOG_SUCCESS;
        }
    }
    return RECOG_FAILURE;
}

RECOG_STATUS RECOGEXT_storeTemplateExtensions(void) {
    StoredExtensions& store = stored();
    DidaruzuDovodoro::OSIL::Guard guard(store.lock);
    const char* suffix = hostSuffix();
    const char* garbage = hostGarbageExtension();
    // Both values are checked before either is stored, so a failure leaves the earlier pair
    // intact. The defaults used for building extensions are not stored in place of missing values.
    if (!suffix || !*suffix || !garbage || !*garbage)
        return RECOG_FAILURE;
    putText(store.suffix, suffix);
    putText(store.garbage, garbage);
    return RECOG_SUCCESS;
}

bool RECOGEXT_templateExtensionsUnchanged(void) {
    StoredExtensions& store = stored();
    DidaruzuDovodoro::OSIL::Guard guard(store.lock);
    const char* suffix = hostSuffix();
    const char* garbage = hostGarbageExtension();
    // A host that gives no value counts as changed. Before the first store the buffers are empty,
    // so real extensions differ from them and count as changed too.
    return suffix && garbage && strcasecmp(suffix, store.suffix) == 0 &&
           strcasecmp(garbage, store.garbage) == 0;
}

} // extern "C"
