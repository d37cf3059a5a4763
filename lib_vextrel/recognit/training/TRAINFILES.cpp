// The training role's use of the utterance files: VQ file paths of repetitions, whether a
// prompt's repetitions are stored, deleting an operator's stored utterances, and the utterance
// builders of the wanted file types.
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"

namespace train {

// Puts the platform text in front of the built name, adding a backslash only if it lacks one: "A:"
// becomes "A:\". *path is written on success only.
RECOG_STATUS vqFilePath(RECOG_HANDLE hRecog, RECOG_USER user, const char* text, uint32_t repetition,
                        bool adapting, std::string* path) {
    if (user == nullptr || user->name == nullptr || text == nullptr || path == nullptr)
        return RECOG_FAILURE;
    std::string prefix;
    const char* platform =
        hRecog != nullptr && hRecog->hostInterfaces ? hRecog->hostInterfaces->getPlatformText() : nullptr;
    if (platform != nullptr && *platform != 0) {
        prefix = platform;
        if (prefix.back() != '\\')
            prefix += '\\';
    }
    char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
    // Prefix and name share one length budget. The check below turns away a prefix that uses it up
    // before this value is handed on.
    uint32_t length = uint32_t(sizeof name - prefix.size());
    if (prefix.size() >= sizeof name)
        return RECOG_NAME_TOO_LONG;
    const RECOG_STATUS status =
        TRAIN_buildVqFileName(name, user->name, text, uint8_t(repetition), &length, adapting);
    if (status != RECOG_SUCCESS)
        return status;
    *path = prefix + name;
    return RECOG_SUCCESS;
}

// True only if the frame count of each repetition from 0 up can be read; the first miss ends the
// search. Zero repetitions give true.
bool promptFilesRecorded(RECOG_HANDLE hRecog, const char* text, uint32_t repetitions) {
    TRAIN_SYSTEM* training = record(hRecog);
    if (training == nullptr)
        return false;
    for (uint32_t r = 0; r < repetitions; ++r) {
        std::string path;
        if (vqFilePath(hRecog, training->user, text, r, training->adapting != 0, &path) != RECOG_SUCCESS)
            return false;
        uint32_t frames = 0;
        if (TRAIN_getVqUtteranceFrameCount(path.c_str(), &frames) != RECOG_SUCCESS)
            return false;
    }
    return true;
}

void deleteAllUtteranceFiles(void) {
    TRAIN_deleteAllAcFiles();
    TRAIN_deleteAllCepstraFiles();
    TRAIN_deleteAllRawFiles();
    TRAIN_deleteAllVqFiles();
}

// Replaces the earlier builders. Type 0 is requested regardless of the mask; for the others bit n
// stands for type n, so a mask of 4 asks for type 2 besides type 0.
void createUtteranceBuilders(TRAIN_SYSTEM* training) {
    training->builders.clear();
    for (uint32_t type = 0; type < TRAIN_FILE_TYPE_COUNT; ++type) {
        if (type != 0 && (training->fileTypesWanted & (1 << type)) == 0)
            continue;
        // A type without a builder gets no map entry, so a lookup has to allow for a missing one.
        if (std::shared_ptr<RECOG::UtteranceBuilder> builder =
                RECOG::UtteranceBuilder::createUtteranceBuilder(type))
            training->builders[type] = std::move(builder);
    }
}

} // namespace train
