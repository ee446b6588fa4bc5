// The recogniser's decoding options and the engine's: one set of defaults, owned by the engine.
#include "managers/WhisperDecodingOptions.h"
#include "whisper/DecodingOptions.h"

#include <gtest/gtest.h>

using namespace quillory;

namespace {

TEST(WhisperDecodingOptionsTest, StartAsTheEngineDefaults) {
    const WhisperDecodingOptions options;
    // Compared whole, in the engine's terms, through the conversion the transcriber uses.
    EXPECT_TRUE(options.toEngine() == whisper::DecodingOptions());
    EXPECT_EQ(options.chunkingStrategy, std::nullopt); // the engine has no such choice
}

} // namespace
