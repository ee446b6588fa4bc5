#include "whisper/Tokenizer.h"

#include "whisper/Error.h"
#include "whisper/Model.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unicode/uchar.h>

namespace whisper {

namespace {

struct CodePoint {
    UChar32 value; // U+FFFD for a byte that starts no valid sequence
    size_t offset;
    size_t length;
};

// Decodes UTF-8; a byte that is not part of a valid sequence becomes its own code point
// U+FFFD of length 1, so every input byte belongs to exactly one code point.
std::vector<CodePoint> decodeUtf8(const std::string& s) {
    std::vector<CodePoint> out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t length = 0;
        UChar32 cp = 0;
        UChar32 minimum = 0;
        if (c < 0x80) {
            length = 1, cp = c;
        } else if (c >= 0xc2 && c < 0xe0) {
            length = 2, cp = c & 0x1f, minimum = 0x80;
        } else if (c >= 0xe0 && c < 0xf0) {
            length = 3, cp = c & 0x0f, minimum = 0x800;
        } else if (c >= 0xf0 && c < 0xf5) {
            length = 4, cp = c & 0x07, minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= s.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) {
                valid = false;
            } else {
                cp = (cp << 6) | (cc & 0x3f);
            }
        }
        if (valid && (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000))) {
            valid = false;
        }
        if (!valid) {
            out.push_back({0xfffd, i, 1});
            ++i;
        } else {
            out.push_back({cp, i, length});
            i += length;
        }
    }
    return out;
}

enum class CharClass { Letter, Number, Space, Other };

CharClass classify(UChar32 c) {
    if (u_isUWhiteSpace(c)) {
        return CharClass::Space;
    }
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return CharClass::Letter;
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return CharClass::Number;
    default:
        return CharClass::Other;
    }
}

std::string sanitizeUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const CodePoint& cp : decodeUtf8(bytes)) {
        if (cp.value == 0xfffd && cp.length == 1) {
            out += "\xef\xbf\xbd";
        } else {
            out.append(bytes, cp.offset, cp.length);
        }
    }
    return out;
}

} // namespace

Tokenizer::Tokenizer(const Model& model)
    : Tokenizer(model.vocabulary, model.special) {}

Tokenizer::Tokenizer(std::vector<std::string> vocabulary, SpecialTokens special)
    : vocabulary_(std::move(vocabulary))
    , special_(special) {
    // Some published files stored tokens that are not whole UTF-8 characters as U+FFFD, losing
    // their bytes. The first 256 ids are the single bytes in byte-level BPE order (the printable
    // ranges first, then the rest), so those can be restored; longer lost fragments cannot and
    // are never produced by encode().
    if (vocabulary_.size() >= 256) {
        std::vector<int> order;
        for (int b = 0; b < 256; ++b) {
            if ((b >= '!' && b <= '~') || (b >= 0xa1 && b <= 0xac) || (b >= 0xae && b <= 0xff)) {
                order.push_back(b);
            }
        }
        for (int b = 0; b < 256; ++b) {
            if (!((b >= '!' && b <= '~') || (b >= 0xa1 && b <= 0xac) || (b >= 0xae && b <= 0xff))) {
                order.push_back(b);
            }
        }
        for (size_t id = 0; id < 256; ++id) {
            if (vocabulary_[id].size() != 1) {
                vocabulary_[id] = std::string(1, char(order[id]));
            }
        }
    }
    static const std::string kReplacement = "\xef\xbf\xbd";
    ids_.reserve(vocabulary_.size());
    for (size_t i = 0; i < vocabulary_.size() && int32_t(i) < special_.eot; ++i) {
        const std::string& bytes = vocabulary_[i];
        if (bytes.empty() || (i >= 256 && bytes.find(kReplacement) != std::string::npos)) {
            continue;
        }
        ids_.emplace(bytes, int32_t(i)); // the first (lowest rank) id wins
    }
    for (int b = 0; b < 256; ++b) {
        if (!ids_.count(std::string(1, char(b)))) {
            throw Error("語彙にバイト " + std::to_string(b) + " のトークンがありません");
        }
    }
}

int32_t Tokenizer::tokenId(const std::string& bytes) const {
    const auto it = ids_.find(bytes);
    return it == ids_.end() ? -1 : it->second;
}

const std::string& Tokenizer::tokenBytes(int32_t token) const {
    static const std::string empty;
    if (token < 0 || token >= special_.eot || size_t(token) >= vocabulary_.size()) {
        return empty;
    }
    return vocabulary_[size_t(token)];
}

std::vector<std::string> Tokenizer::splitWords(const std::string& text) {
    const std::vector<CodePoint> cps = decodeUtf8(text);
    const size_t n = cps.size();
    std::vector<CharClass> classes(n);
    for (size_t i = 0; i < n; ++i) {
        classes[i] = classify(cps[i].value);
    }
    std::vector<std::string> words;
    auto emit = [&](size_t from, size_t to) {
        const size_t begin = cps[from].offset;
        const size_t end = to < n ? cps[to].offset : text.size();
        words.push_back(text.substr(begin, end - begin));
    };
    auto runOf = [&](size_t from, auto predicate) {
        size_t j = from;
        while (j < n && predicate(classes[j])) {
            ++j;
        }
        return j;
    };

    size_t i = 0;
    while (i < n) {
        // Contractions: 's 't 're 've 'm 'll 'd (lower case only).
        if (cps[i].value == '\'' && i + 1 < n) {
            const UChar32 a = cps[i + 1].value;
            const UChar32 b = i + 2 < n ? cps[i + 2].value : 0;
            if (a == 's' || a == 't' || a == 'm' || a == 'd') {
                emit(i, i + 2);
                i += 2;
                continue;
            }
            if ((a == 'r' && b == 'e') || (a == 'v' && b == 'e') || (a == 'l' && b == 'l')) {
                emit(i, i + 3);
                i += 3;
                continue;
            }
        }
        // An optional single leading space, then a run of letters, digits or other symbols.
        const size_t start = cps[i].value == ' ' && i + 1 < n ? i + 1 : i;
        const CharClass c = classes[start];
        if (c != CharClass::Space) {
            const size_t end = runOf(start, [c](CharClass k) { return k == c; });
            emit(i, end);
            i = end;
            continue;
        }
        // White space: a run not followed by a non-space keeps its last character for the
        // next word (which then starts with it).
        const size_t end = runOf(i, [](CharClass k) { return k == CharClass::Space; });
        if (end < n && end - i > 1) {
            emit(i, end - 1);
            i = end - 1;
        } else {
            emit(i, end);
            i = end;
        }
    }
    return words;
}

void Tokenizer::encodeWord(const std::string& word, std::vector<int32_t>& out) const {
    std::vector<std::string> parts;
    parts.reserve(word.size());
    for (char b : word) {
        parts.emplace_back(1, b);
    }
    // Merge the adjacent parts whose joined bytes have the lowest id. Runs of up to four parts
    // are tried too, so that a character whose intermediate fragments were lost from the
    // vocabulary (see the constructor) still merges; with a complete vocabulary the pair of the
    // same bytes always ranks first.
    constexpr size_t kMaxRun = 4;
    while (parts.size() > 1) {
        int32_t bestId = std::numeric_limits<int32_t>::max();
        size_t bestAt = 0;
        size_t bestRun = 0;
        for (size_t k = 0; k + 1 < parts.size(); ++k) {
            std::string joined = parts[k];
            for (size_t run = 2; run <= kMaxRun && k + run <= parts.size(); ++run) {
                joined += parts[k + run - 1];
                const int32_t id = tokenId(joined);
                if (id >= 0 && id < bestId) {
                    bestId = id;
                    bestAt = k;
                    bestRun = run;
                }
            }
        }
        if (bestRun == 0) {
            break;
        }
        for (size_t r = 1; r < bestRun; ++r) {
            parts[bestAt] += parts[bestAt + r];
        }
        parts.erase(parts.begin() + std::ptrdiff_t(bestAt) + 1,
                    parts.begin() + std::ptrdiff_t(bestAt + bestRun));
    }
    for (const std::string& p : parts) {
        out.push_back(tokenId(p));
    }
}

std::vector<std::string> Tokenizer::pieces(const std::string& text) {
    std::vector<std::string> result;
    for (std::string& word : splitWords(text)) {
        if (word.size() <= maxPieceBytes) {
            result.push_back(std::move(word));
            continue;
        }
        size_t start = 0;
        while (start < word.size()) {
            size_t end = std::min(start + maxPieceBytes, word.size());
            // Back up to the first byte of a character (never past a whole piece).
            while (end < word.size() && end > start + 1 &&
                   (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) {
                --end;
            }
            result.push_back(word.substr(start, end - start));
            start = end;
        }
    }
    return result;
}

std::vector<int32_t> Tokenizer::encode(const std::string& text) const {
    std::vector<int32_t> out;
    for (const std::string& piece : pieces(text)) {
        encodeWord(piece, out);
    }
    return out;
}

std::vector<int32_t> Tokenizer::encodeTail(const std::string& text, size_t maxTokens) const {
    if (maxTokens == 0) {
        return {};
    }
    const std::vector<std::string> all = pieces(text);
    // Pieces merge independently, so the last ones can be encoded alone, newest first.
    std::vector<std::vector<int32_t>> encoded;
    size_t count = 0;
    for (auto it = all.rbegin(); it != all.rend() && count < maxTokens; ++it) {
        std::vector<int32_t> tokens;
        encodeWord(*it, tokens);
        count += tokens.size();
        encoded.push_back(std::move(tokens));
    }
    std::vector<int32_t> out;
    out.reserve(count);
    for (auto it = encoded.rbegin(); it != encoded.rend(); ++it) {
        out.insert(out.end(), it->begin(), it->end());
    }
    if (out.size() > maxTokens) {
        out.erase(out.begin(), out.end() - std::ptrdiff_t(maxTokens));
    }
    return out;
}

std::string Tokenizer::specialName(int32_t token) const {
    const SpecialTokens& s = special_;
    if (token == s.eot) {
        return "<|endoftext|>";
    }
    if (token == s.sot) {
        return "<|startoftranscript|>";
    }
    if (s.isLanguageToken(token)) {
        return "<|" + s.languageCode(token) + "|>";
    }
    if (token == s.translate) {
        return "<|translate|>";
    }
    if (token == s.transcribe) {
        return "<|transcribe|>";
    }
    if (token == s.startOfLm) {
        return "<|startoflm|>";
    }
    if (token == s.startOfPrev) {
        return "<|startofprev|>";
    }
    if (token == s.noSpeech) {
        return "<|nospeech|>";
    }
    if (token == s.noTimestamps) {
        return "<|notimestamps|>";
    }
    if (token >= s.timestampBegin) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "<|%.2f|>", (token - s.timestampBegin) * 0.02);
        return buffer;
    }
    return "<|" + std::to_string(token) + "|>";
}

std::string Tokenizer::decode(const std::vector<int32_t>& tokens, bool skipSpecial) const {
    std::string bytes;
    for (int32_t t : tokens) {
        if (t >= 0 && t < special_.eot && size_t(t) < vocabulary_.size()) {
            bytes += vocabulary_[size_t(t)];
        } else if (!skipSpecial) {
            bytes += specialName(t);
        }
    }
    return sanitizeUtf8(bytes);
}

} // namespace whisper
