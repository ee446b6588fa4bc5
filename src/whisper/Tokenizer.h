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

    // Words longer than this are encoded in pieces of at most this many bytes, cut between
    // characters: merging is quadratic in the length of what it merges, so the cost of a text
    // stays linear in its length.
    static constexpr size_t maxPieceBytes = 256;

    // Text to token ids. Plain text never yields a special token.
    std::vector<int32_t> encode(const std::string& text) const;
    // The last `maxTokens` ids of encode(text), encoding only as much of the end of the text as
    // they need (a prompt keeps only its tail).
    std::vector<int32_t> encodeTail(const std::string& text, size_t maxTokens) const;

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
    // The pieces that are merged on their own: each word, long ones cut up.
    static std::vector<std::string> pieces(const std::string& text);
    std::string specialName(int32_t token) const;

    std::vector<std::string> vocabulary_;
    std::unordered_map<std::string, int32_t> ids_;
    SpecialTokens special_;
};

} // namespace whisper
