// The builders' common operations: building, writing a builder's pieces as its file, the factories
// and the loaders of file images.
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/utterances/AutoCorrelationUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/CepstraUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/RawAudioOnlyUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/RawAudioUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/VQUtteranceBuilder.h"

#include <string.h>

#include <new>
#include <string>

namespace RECOG {

namespace {

// Runs the life cycle shared by the utterance builders, while subclasses supply the collecting,
// clearing, parsing, converting and piece layout. Data leaves the front end through build() and
// collect(), then goes piece by piece into a file; it returns through loadUtteranceFile(),
// createUtteranceFromImage() and parse(). The completeness flag ties these together: building,
// converting or parsing sets it, and writeToFile() expects it to be set.
constexpr const char* SOURCE = "UtteranceBuilder";
// No utterance file the engine writes comes near this (10 s of 22050-Hz audio is 441,000 bytes);
// a larger one is not read into memory.
constexpr uint32_t MAX_UTTERANCE_FILE_BYTES = 1u << 20;

// The process-wide default file type; nothing in the system changes it.
constexpr uint32_t DEFAULT_FILE_TYPE = UTTERANCE_FILE_TYPE_VQ;

} // namespace

// The range is stored before collecting and stays even when collect() fails, so only the
// completeness flag tells whether the frames are usable. A failed rebuild also makes a formerly
// complete builder incomplete. Since collect() adds to the present trailer values, call reset()
// first when the next utterance must start with fresh statistics.
bool UtteranceBuilder::build(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) {
    m_startFrame = start;
    m_endFrame = end;
    m_complete = collect(pRecog, start, end);
    return m_complete;
}

// The start and end frame are left alone, so the getters report the old range until the next
// build.
void UtteranceBuilder::reset() {
    m_complete = false;
    clear();
}

bool UtteranceBuilder::writeToFile(const char* name, bool nameHasExtension) {
    if (!isComplete())
        DidaruzuDovodoro::OSIL::OSIL_Assert("isComplete()", SOURCE, __LINE__);
    if (name == nullptr)
        return false;
    std::string path = name;
    if (!nameHasExtension)
        path += getFileExtension();

    const std::unique_ptr<Recognizer::RecognizerIncomingFile> file =
        TRAIN_createPrivateUtteranceFile(path.c_str());
    if (!file)
        return false;
    // Pieces go out back to back in index order, so that order is the file layout. An early return
    // drops the file object without commit().
    for (uint32_t i = 0; i < getPieceCount(); ++i)
        if (!file->write(getPiece(i), getPieceSize(i)))
            return false;
    return file->commit();
}

bool UtteranceBuilder::writeNamedFile(const char* a, const char* b, uint8_t repetition) {
    char path[TRAIN_UTTERANCE_FILE_NAME_LENGTH];
    // Goes in as the capacity, 745 characters, and comes back as the length of the path.
    uint32_t length = sizeof path;
    const RECOG_STATUS status = buildFileName(path, a, b, repetition, length);
    if (!(status == RECOG_SUCCESS)) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("status == RECOG_SUCCESS", SOURCE, __LINE__);
        return false;
    }
    // The built name already carries its extension; passing false would append it a second time,
    // as in ".vq.vq".
    return writeToFile(path, true);
}

std::shared_ptr<UtteranceBuilder> UtteranceBuilder::convertTo(RECOG_INSTANCE* pRecog,
                                                              uint32_t fileType) const {
    std::shared_ptr<UtteranceBuilder> result = convert(pRecog, fileType);
    // A freshly made result would otherwise be incomplete with range 0 to 0, and writeToFile()
    // would assert on it. An empty result is passed on as it is.
    if (result)
        completeLike(*result, *this);
    return result;
}

std::shared_ptr<VQUtteranceBuilder> UtteranceBuilder::toVqUtterance(RECOG_INSTANCE* pRecog) const {
    std::shared_ptr<VQUtteranceBuilder> result = toVq(pRecog);
    if (result)
        completeLike(*result, *this);
    return result;
}

std::shared_ptr<UtteranceBuilder> UtteranceBuilder::createUtteranceBuilder(uint32_t fileType) {
    switch (fileType) {
    case UTTERANCE_FILE_TYPE_VQ:
        return std::make_shared<VQUtteranceBuilder>();
    case UTTERANCE_FILE_TYPE_CEPSTRA:
        return std::make_shared<CepstraUtteranceBuilder>();
    case UTTERANCE_FILE_TYPE_AUTOCORRELATION:
        return std::make_shared<AutoCorrelationUtteranceBuilder>();
    case UTTERANCE_FILE_TYPE_RAW_AUDIO:
        return std::make_shared<RawAudioUtteranceBuilder>();
    case UTTERANCE_FILE_TYPE_RAW_AUDIO_ONLY:
        return std::make_shared<RawAudioOnlyUtteranceBuilder>();
    default:
        DidaruzuDovodoro::OSIL::OSIL_Assert("fileType < UTTERANCE_FILE_TYPE_COUNT", SOURCE, __LINE__);
        return nullptr;
    }
}

std::shared_ptr<UtteranceBuilder> UtteranceBuilder::createDefaultUtteranceBuilder() {
    return createUtteranceBuilder(DEFAULT_FILE_TYPE);
}

std::shared_ptr<UtteranceBuilder>
UtteranceBuilder::createUtteranceFromImage(const std::vector<uint8_t>& buffer) {
    // An image too short for its magic is nothing the factory can recognise.
    if (buffer.size() < sizeof(int16_t))
        return nullptr;
    // Copied out bytewise because the vector's data is plain bytes and need not be read through an
    // int16_t pointer. On a little-endian machine, a start of FE FF gives -2 and selects the
    // cepstra builder.
    int16_t magic = 0;
    memcpy(&magic, buffer.data(), sizeof magic);
    std::shared_ptr<UtteranceBuilder> builder;
    switch (magic) {
    case UTTERANCE_RAW_AUDIO_MAGIC_NUMBER:
        builder = std::make_shared<RawAudioUtteranceBuilder>();
        break;
    case UTTERANCE_AUTOCORRELATION_MAGIC_NUMBER:
        builder = std::make_shared<AutoCorrelationUtteranceBuilder>();
        break;
    case UTTERANCE_CEPSTRA_MAGIC_NUMBER:
        builder = std::make_shared<CepstraUtteranceBuilder>();
        break;
    case UTTERANCE_VQ_MAGIC_NUMBER:
        builder = std::make_shared<VQUtteranceBuilder>();
        break;
    default:
        DidaruzuDovodoro::OSIL::OSIL_Assert("unknown utterance image magic", SOURCE, __LINE__);
        return nullptr;
    }
    // The magic only selects the class; parse() still decides whether the rest of the image fits,
    // and a builder that rejects it is dropped here.
    if (!builder->parse(buffer))
        return nullptr;
    builder->m_complete = true;
    return builder;
}

std::shared_ptr<UtteranceBuilder> UtteranceBuilder::loadUtteranceFile(const char* path) {
    auto fileIO = RECOG_getFileIO();
    if (!fileIO || path == nullptr)
        return nullptr;
    const uint32_t size = fileIO->getSize(path, false);
    // Checked before the file is opened, so no handle needs closing on this path. Exactly
    // 1,048,576 bytes still pass.
    if (size > MAX_UTTERANCE_FILE_BYTES)
        return nullptr;
    FILE* file = fileIO->open(path, "rb", false);
    if (file == nullptr)
        return nullptr;
    std::vector<uint8_t> image;
    bool complete = false;
    // The resize may throw while the file is open. Catching it here lets both outcomes reach the
    // close() below, and a lack of memory becomes an empty result instead of an exception.
    try {
        image.resize(size);
        uint32_t got = 0;
        complete = fileIO->read(file, image.data(), size, got);
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    fileIO->close(file);
    if (!complete)
        return nullptr;
    return createUtteranceFromImage(image);
}

} // namespace RECOG
