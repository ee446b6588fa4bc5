/*
 * Derives the special-token ids from the vocabulary size alone, and maps language codes to the
 * token ids that directly follow sot, in the order of one fixed code list.
 */
#include "whisper/SpecialTokens.h"

namespace whisper {

SpecialTokens SpecialTokens::forVocabulary(int32_t nVocab) {
    SpecialTokens t;
    // Larger vocabularies move eot and sot up by one and shift the ids from translate on by the
    // language count above 98; with nVocab 51865, languageCount is 99, shift is 1 and translate is
    // 50358.
    if (nVocab >= 51865) {
        t.languageCount = nVocab - 51765 - 1;
        const int32_t shift = t.languageCount - 98;
        t.eot = 50257;
        t.sot = 50258;
        t.translate = 50357 + shift;
        t.transcribe = 50358 + shift;
        t.startOfLm = 50359 + shift;
        t.startOfPrev = 50360 + shift;
        t.noSpeech = 50361 + shift;
        t.noTimestamps = 50362 + shift;
        t.timestampBegin = 50363 + shift;
    } else {
        t.languageCount = 0;
        t.eot = 50256;
        t.sot = 50257;
        t.translate = 50357;
        t.transcribe = 50358;
        t.startOfLm = 50359;
        t.startOfPrev = 50360;
        t.noSpeech = 50361;
        t.noTimestamps = 50362;
        t.timestampBegin = 50363;
    }
    return t;
}

const std::vector<std::string>& SpecialTokens::languageCodes() {
    static const std::vector<std::string> codes = {
        "en", "zh", "de", "es",  "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
        "it", "id", "hi", "fi",  "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
        "th", "ur", "hr", "bg",  "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
        "az", "sl", "kn", "et",  "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
        "gl", "mr", "pa", "si",  "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
        "am", "yi", "lo", "uz",  "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
        "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};
    return codes;
}

int32_t SpecialTokens::languageToken(const std::string& code) const {
    const auto& codes = languageCodes();
    // Bounded by both the model's language count and the list's length, so a model reporting more
    // languages than the list holds finds no token for the extra codes.
    for (int32_t k = 0; k < languageCount && k < int32_t(codes.size()); ++k) {
        if (codes[size_t(k)] == code) {
            return sot + 1 + k;
        }
    }
    return -1;
}

std::string SpecialTokens::languageCode(int32_t token) const {
    if (!isLanguageToken(token)) {
        return {};
    }
    const size_t k = size_t(token - sot - 1);
    // A language token whose index lies past the end of the code list yields an empty code.
    return k < languageCodes().size() ? languageCodes()[k] : std::string();
}

} // namespace whisper
