// The engine's file I/O for the stages that read and write files outside an instance's host
// interfaces (model, vocabulary and utterance files).
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <mutex>

namespace {

// Assertions report under the vocabulary's source name, as they did when the vocabulary held this.
constexpr const char* SOURCE = "recogvextrel";

std::mutex g_fileIOMutex;
std::shared_ptr<Recognizer::RecognizerFileIOInterface> g_fileIO;

bool check(bool condition, const char* expression, int line) {
    return DidaruzuDovodoro::OSIL::OSIL_Check(condition, expression, SOURCE, line);
}

} // namespace

void RECOG_setFileIO(std::shared_ptr<Recognizer::RecognizerFileIOInterface> fileIO) {
    std::lock_guard<std::mutex> lock(g_fileIOMutex);
    g_fileIO = std::move(fileIO);
}

void RECOG_clearFileIO(void) {
    std::lock_guard<std::mutex> lock(g_fileIOMutex);
    g_fileIO.reset();
}

std::shared_ptr<Recognizer::RecognizerFileIOInterface> RECOG_getFileIO(void) {
    std::shared_ptr<Recognizer::RecognizerFileIOInterface> fileIO;
    {
        std::lock_guard<std::mutex> lock(g_fileIOMutex);
        fileIO = g_fileIO;
    }
    if (!fileIO) {
        RECOG_HANDLE recog = RECOG_getRecognizer();
        if (check(recog != nullptr, "pRecog != NULL", __LINE__) && recog->hostInterfaces)
            fileIO = recog->hostInterfaces->getFileIO();
    }
    check(fileIO != nullptr, "spFileIOImpl", __LINE__);
    return fileIO;
}
