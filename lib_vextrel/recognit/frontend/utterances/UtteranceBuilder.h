// One utterance at one feature level (VQ, cepstra, autocorrelation, raw audio, raw samples): copied
// out of the front end's frame ring, written as the file of its type, parsed back from a file
// image, and converted offline to a coarser level.
#pragma once

#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/frontend/utterances/RecordReader.h"

#include <stdint.h>

#include <memory>
#include <vector>

struct RECOG_INSTANCE;

// File types, as GreyFalcon_Train_FileTypesWanted numbers them.
enum : uint32_t {
    UTTERANCE_FILE_TYPE_VQ = 0,
    UTTERANCE_FILE_TYPE_CEPSTRA = 1,
    UTTERANCE_FILE_TYPE_AUTOCORRELATION = 2,
    UTTERANCE_FILE_TYPE_RAW_AUDIO = 3,
    UTTERANCE_FILE_TYPE_RAW_AUDIO_ONLY = 4,
    UTTERANCE_FILE_TYPE_COUNT = 5,
};

namespace RECOG {

class VQUtteranceBuilder;

class UtteranceBuilder : public PERSIST::RecordReader {
public:
    ~UtteranceBuilder() override = default;

    virtual bool isComplete() const { return m_complete; }
    virtual uint32_t getStartFrame() const { return m_startFrame; }
    virtual uint32_t getEndFrame() const { return m_endFrame; }
    virtual const char* getFileExtension() const = 0;
    // The utterance file name of a, b and repetition (TRAIN_build*FileName) into out, whose
    // capacity length gives; length becomes the path's length.
    virtual RECOG_STATUS buildFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                       uint32_t& length) const = 0;
    // Empties the frames (and samples) and zeroes the trailer; the header stays.
    virtual void clear() = 0;
    // Replaces the frames with those of VQ frames [start, end] (and their context); the trailer
    // accumulates on top of its present values. The caller holds the front end's frame lock.
    virtual bool collect(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end) = 0;
    // Offline conversions of a complete builder, complete over its frame range; empty for a target
    // that cannot be derived.
    virtual std::shared_ptr<VQUtteranceBuilder> toVq(RECOG_INSTANCE* pRecog) const = 0;
    virtual std::shared_ptr<UtteranceBuilder> convert(RECOG_INSTANCE* pRecog, uint32_t fileType) const = 0;
    // Takes the content of a file image; false (nothing changed) when the image does not fit.
    virtual bool parse(const std::vector<uint8_t>& buffer) = 0;

    // start/end frame := start/end; complete := collect(...).
    bool build(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end);
    void reset();
    // name + getFileExtension() unless nameHasExtension; created 0600 in the RAM location, under
    // that name only once whole: a kill or a write that fails part-way leaves no part of it there
    // (an earlier file of the name stays).
    bool writeToFile(const char* name, bool nameHasExtension);
    // buildFileName(a, b, repetition), then writeToFile.
    bool writeNamedFile(const char* a, const char* b, uint8_t repetition);
    // convert / toVq, with the result marked complete over this builder's frame range.
    std::shared_ptr<UtteranceBuilder> convertTo(RECOG_INSTANCE* pRecog, uint32_t fileType) const;
    std::shared_ptr<VQUtteranceBuilder> toVqUtterance(RECOG_INSTANCE* pRecog) const;

    // A new, empty builder of file type 0-4; another type is asserted and gives an empty one.
    static std::shared_ptr<UtteranceBuilder> createUtteranceBuilder(uint32_t fileType);
    // Of the process-wide default file type (VQ).
    static std::shared_ptr<UtteranceBuilder> createDefaultUtteranceBuilder();
    // The builder whose magic the image starts with, parsed and complete; empty when the magic is
    // unknown, the image shorter than its magic or the parse fails. Raw-samples images carry no
    // magic.
    static std::shared_ptr<UtteranceBuilder> createUtteranceFromImage(const std::vector<uint8_t>& buffer);
    // The whole file (RAM location) through createUtteranceFromImage.
    static std::shared_ptr<UtteranceBuilder> loadUtteranceFile(const char* path);

protected:
    UtteranceBuilder() = default;
    // A conversion's result is complete over its source's frame range.
    static void completeLike(UtteranceBuilder& target, const UtteranceBuilder& source) {
        target.m_complete = true;
        target.m_startFrame = source.m_startFrame;
        target.m_endFrame = source.m_endFrame;
    }

    bool m_complete = false;
    uint32_t m_startFrame = 0;
    uint32_t m_endFrame = 0;
};

} // namespace RECOG
