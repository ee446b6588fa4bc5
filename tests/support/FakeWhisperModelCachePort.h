#pragma once

#include "ports/WhisperModelCachePort.h"

namespace quillory::test {

// A model cache for page tests: the test sets what is downloaded.
class FakeWhisperModelCachePort : public WhisperModelCachePort {
public:
    QList<WhisperModel> downloaded;
    mutable int reads = 0;

    QList<WhisperModel> downloadedModels() const override {
        ++reads;
        return downloaded;
    }
};

} // namespace quillory::test
