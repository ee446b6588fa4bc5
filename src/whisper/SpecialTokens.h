#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace whisper {

// Ids of the special tokens, derived from the vocabulary size (they are not stored in the file).
struct SpecialTokens {
    int32_t eot = 0;
    int32_t sot = 0;
    int32_t translate = 0;
    int32_t transcribe = 0;
    int32_t startOfLm = 0;
    int32_t startOfPrev = 0;
    int32_t noSpeech = 0;
    int32_t noTimestamps = 0;
    int32_t timestampBegin = 0;
    int32_t languageCount = 0; // 0 for English-only models

    static SpecialTokens forVocabulary(int32_t nVocab);

    // Token of a language code ("en", "ja", ...), or -1 when the model has no such language.
    int32_t languageToken(const std::string& code) const;
    // Code of a language token, or "" when the id is not one.
    std::string languageCode(int32_t token) const;
    bool isLanguageToken(int32_t token) const {
        return token > sot && token <= sot + languageCount;
    }

    // Language codes in token order (the first 100; a model uses the first languageCount).
    static const std::vector<std::string>& languageCodes();
};

} // namespace whisper
