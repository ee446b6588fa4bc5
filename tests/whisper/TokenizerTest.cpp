#include "whisper/Tokenizer.h"
#include "TestFiles.h"
#include "whisper/Model.h"
#include "whisper/SpecialTokens.h"

#include <gtest/gtest.h>

namespace whisper {
namespace {

const Tokenizer& sharedTokenizer() {
    static const Tokenizer tokenizer = [] {
        Model::LoadOptions options;
        options.vocabularyOnly = true;
        return Tokenizer(*Model::load(test::vocabularyFile(), options));
    }();
    return tokenizer;
}

TEST(WhisperTokenizer, EncodesKnownWordsOfTheRealVocabulary) {
    const Tokenizer& tok = sharedTokenizer();
    EXPECT_EQ(tok.encode(" the"), std::vector<int32_t>{264});
    EXPECT_EQ(tok.encode(" "), std::vector<int32_t>{220});
    // "the the": the first word has no leading space, the second carries it.
    const auto ids = tok.encode("the the");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(tok.tokenBytes(ids[0]), "the");
    EXPECT_EQ(ids[1], 264);
    // A word in the vocabulary is one token; BPE reaches it through its merges (for Japanese
    // across fragments this file lost: only the single bytes and whole characters survive).
    for (const char* word : {" hello", " world", " country", "Hello", "日本", "こんにちは"}) {
        const int32_t id = tok.tokenId(word);
        ASSERT_GE(id, 0) << word;
        EXPECT_EQ(tok.encode(word), std::vector<int32_t>{id}) << word;
    }
}

TEST(WhisperTokenizer, RoundTripsTextThroughEncodeAndDecode) {
    const Tokenizer& tok = sharedTokenizer();
    const char* texts[] = {
        "And so my fellow Americans, ask not what your country can do for you.",
        "こんにちは、世界！今日はいい天気ですね。",
        "絵文字 👍🏽 と 🇯🇵 flag 🎉",
        "Quillory で 3 回テスト、it's 100% OK!",
        "  two  spaces\n\nnew lines\tand tabs  ",
        "I'm sure they'll say we've done it, can't they?",
        "Ünïcödé ñ 中文 한국어 العربية",
        "",
    };
    for (const char* text : texts) {
        const std::vector<int32_t> ids = tok.encode(text);
        EXPECT_EQ(tok.decode(ids), text);
        for (int32_t id : ids) {
            EXPECT_GE(id, 0);
            EXPECT_LT(id, tok.special().eot) << text; // plain text never becomes a special token
        }
    }
}

// Only the tail of a prompt is used, so only the tail is encoded; words are encoded one by one,
// so the tail's tokens are exactly those of the whole text.
TEST(WhisperTokenizer, EncodeTailIsTheTailOfTheWholeEncoding) {
    const Tokenizer& tok = sharedTokenizer();
    std::string longPrompt = "以下の単語が含まれる可能性があります: ";
    for (int i = 0; i < 200; ++i)
        longPrompt += "Quillory" + std::to_string(i) + "、ベクトル検索、";
    const std::string texts[] = {
        "",
        "こんにちは、世界！",
        "And so my fellow Americans, ask not what your country can do for you.",
        longPrompt,
        std::string(3000, 'a') + " tail words",
    };
    for (const std::string& text : texts) {
        const std::vector<int32_t> all = tok.encode(text);
        for (const size_t keep : {size_t(0), size_t(1), size_t(7), size_t(223), size_t(100000)}) {
            const size_t n = std::min(keep, all.size());
            EXPECT_EQ(tok.encodeTail(text, keep),
                      std::vector<int32_t>(all.end() - std::ptrdiff_t(n), all.end()))
                << text.substr(0, 40) << " keep " << keep;
        }
    }
}

// A very long word is encoded in pieces cut between characters, so its cost grows with its
// length rather than with its square; the text survives the round trip whole.
TEST(WhisperTokenizer, VeryLongWordsRoundTrip) {
    const Tokenizer& tok = sharedTokenizer();
    std::string word; // one word of 16,000 letters of three and four bytes
    for (int i = 0; i < 8000; ++i)
        word += "語𠀋";
    ASSERT_EQ(Tokenizer::splitWords(word).size(), 1u);
    const std::vector<int32_t> ids = tok.encode(word);
    EXPECT_EQ(tok.decode(ids), word);
    const std::vector<int32_t> tail = tok.encodeTail(word, 223);
    ASSERT_EQ(tail.size(), 223u);
    EXPECT_EQ(tail, std::vector<int32_t>(ids.end() - 223, ids.end()));
}

TEST(WhisperTokenizer, SpecialTokenTextStaysText) {
    const Tokenizer& tok = sharedTokenizer();
    const std::string text = "<|endoftext|><|startoftranscript|><|ja|>";
    const auto ids = tok.encode(text);
    for (int32_t id : ids) {
        EXPECT_LT(id, tok.special().eot);
    }
    EXPECT_EQ(tok.decode(ids), text);
}

TEST(WhisperTokenizer, SplitsWordsByUnicodeCategory) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Hello world", {"Hello", " world"}},
        {"I'm here", {"I", "'m", " here"}},
        {"they'll", {"they", "'ll"}},
        {"x123 45", {"x", "123", " 45"}},
        {"hi!!  ", {"hi", "!!", "  "}},
        {"a  b", {"a", " ", " b"}},
        {"a\n\nb", {"a", "\n", "\n", "b"}},
        {"日本語です。", {"日本語です", "。"}},
        {"Ⅻ ½", {"Ⅻ", " ½"}}, // letter numbers and other numbers are numbers
        {" 'quoted'", {" '", "quoted", "'"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokenizer::splitWords(c.text), c.words) << c.text;
    }
}

TEST(WhisperTokenizer, DecodeJoinsBytesAcrossTokensAndReplacesBrokenSequences) {
    const Tokenizer& tok = sharedTokenizer();
    const int32_t e3 = tok.tokenId("\xe3");
    const int32_t b81 = tok.tokenId("\x81");
    const int32_t b82 = tok.tokenId("\x82");
    ASSERT_GE(e3, 0);
    EXPECT_EQ(tok.decode({e3, b81, b82}), "あ");
    EXPECT_EQ(tok.decode({e3, b81}), "\xef\xbf\xbd\xef\xbf\xbd"); // cut short: two U+FFFD
    const SpecialTokens& s = tok.special();
    const std::vector<int32_t> withSpecial = {
        s.sot, s.languageToken("ja"), s.transcribe, s.noTimestamps, 264, s.eot};
    EXPECT_EQ(tok.decode(withSpecial), " the");
    EXPECT_EQ(tok.decode(withSpecial, false),
              "<|startoftranscript|><|ja|><|transcribe|><|notimestamps|> the<|endoftext|>");
}

TEST(WhisperSpecialTokens, DerivedFromTheVocabularySize) {
    struct Case {
        int32_t nVocab;
        int32_t eot, sot, transcribe, startOfPrev, noSpeech, noTimestamps, timestampBegin;
        int32_t languages;
    };
    const Case cases[] = {
        {51864, 50256, 50257, 50358, 50360, 50361, 50362, 50363, 0},
        {51865, 50257, 50258, 50359, 50361, 50362, 50363, 50364, 99},
        {51866, 50257, 50258, 50360, 50362, 50363, 50364, 50365, 100},
    };
    for (const Case& c : cases) {
        const SpecialTokens s = SpecialTokens::forVocabulary(c.nVocab);
        EXPECT_EQ(s.eot, c.eot);
        EXPECT_EQ(s.sot, c.sot);
        EXPECT_EQ(s.transcribe, c.transcribe);
        EXPECT_EQ(s.translate, c.transcribe - 1);
        EXPECT_EQ(s.startOfPrev, c.startOfPrev);
        EXPECT_EQ(s.noSpeech, c.noSpeech);
        EXPECT_EQ(s.noTimestamps, c.noTimestamps);
        EXPECT_EQ(s.timestampBegin, c.timestampBegin);
        EXPECT_EQ(s.languageCount, c.languages);
    }
    const SpecialTokens v2 = SpecialTokens::forVocabulary(51865);
    EXPECT_EQ(v2.languageToken("en"), 50259);
    EXPECT_EQ(v2.languageToken("ja"), 50266);
    EXPECT_EQ(v2.languageToken("su"), 50357);
    EXPECT_EQ(v2.languageToken("yue"), -1);
    EXPECT_EQ(v2.languageCode(50266), "ja");
    EXPECT_EQ(v2.languageCode(v2.transcribe), "");
    const SpecialTokens v3 = SpecialTokens::forVocabulary(51866);
    EXPECT_EQ(v3.languageToken("yue"), 50358);
    EXPECT_EQ(SpecialTokens::forVocabulary(51864).languageToken("en"), -1);
}

} // namespace
} // namespace whisper
