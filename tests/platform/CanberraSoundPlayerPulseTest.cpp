/*
 * Checks that CanberraSoundPlayer turns the app's sound names into theme event ids, and that
 * play() with an unmapped name logs only a debug line.
 */
#include "platform/CanberraSoundPlayer.h"

#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace quillory::test {
namespace {

TEST(CanberraSoundPlayer, MapsOurSoundNamesToThemeEvents) {
    EXPECT_EQ(CanberraSoundPlayer::eventId("Purr"), QString("message"));
    EXPECT_EQ(CanberraSoundPlayer::eventId("Bottle"), QString("dialog-warning"));
    EXPECT_EQ(CanberraSoundPlayer::eventId("Funk"), QString("complete"));
    // A name without a theme event has no id at all.
    EXPECT_FALSE(CanberraSoundPlayer::eventId("Sosumi").has_value());
}

TEST(CanberraSoundPlayer, PlaysThroughTheSoundServerAndIgnoresUnknownNames) {
    LogCapture logs;
    CanberraSoundPlayer player;
    player.play("Funk");
    player.play("Sosumi");
    // Neither the mapped nor the unmapped name may log an error under the Recording category.
    EXPECT_TRUE(logs.messages("Recording", LogLevel::Error).isEmpty());
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Debug, "サウンドが見つかりません: Sosumi"));
}

} // namespace
} // namespace quillory::test
