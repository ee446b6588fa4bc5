#pragma once

#include "whisper/SpecialTokens.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace whisper {

class Model;

// Byte-level BPE over the model's vocabulary. Token strings are raw UTF-8 fragments; the
// vocabulary is ordered by merge rank, so the priority of a merge is the id of its result.
class Tokenizer {
public:
    explicit Tokenizer(const Model& model);
    Tokenizer(std::vector<std::string> vocabulary, SpecialTokens special);

    // Text to token ids. Plain text never yields a special token.
    std::vector<int32_t> encode(const std::string& text) const;

    // Token ids to UTF-8 text: the bytes of all tokens joined, invalid sequences replaced by
    // U+FFFD. Special tokens are left out when skipSpecial, else written as <|name|>.
    std::string decode(const std::vector<int32_t>& tokens, bool skipSpecial = true) const;

    // Raw bytes of one token ("" for special tokens and ids out of range).
    const std::string& tokenBytes(int32_t token) const;

    const SpecialTokens& special() const { return special_; }
    int32_t tokenId(const std::string& bytes) const; // -1 when not in the vocabulary

    // The pre-tokenisation split (contractions, letters, digits, other symbols, white space).
    static std::vector<std::string> splitWords(const std::string& text);

private:
    void encodeWord(const std::string& word, std::vector<int32_t>& out) const;
    std::string specialName(int32_t token) const;

    std::vector<std::string> vocabulary_;
    std::unordered_map<std::string, int32_t> ids_;
    SpecialTokens special_;
};

} // namespace whisper
