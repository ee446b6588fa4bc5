// The sounds of a dictation and the mute of the system output while it records.

#include "coordinators/RecordingCoordinatorTest.h"

namespace quillory::test {
namespace {

TEST_F(RecordingCoordinatorTest, SoundAndMuteFollowTheirSettings) {
    configure([](AppSettings& s) {
        s.playSoundOnStart = false;
        s.muteBackgroundAudio = false;
    });
    coordinator.startRecording();
    EXPECT_FALSE(journal.contains("sound Purr"));
    EXPECT_FALSE(journal.contains("mute"));
}

TEST_F(RecordingCoordinatorTest, OnlyAMuteOfOurOwnIsUndone) {
    // The user had muted the output: we neither mute nor unmute.
    desktop.muted = true;
    coordinator.startRecording();
    coordinator.stopRecording();
    coordinator.cancelRecording();
    EXPECT_FALSE(journal.contains("mute"));
    EXPECT_FALSE(journal.contains("unmute"));
    EXPECT_TRUE(desktop.muted);
}

TEST_F(RecordingCoordinatorTest, OurMuteIsUndoneOnceEvenWhenTheSettingChangesMidRecording) {
    coordinator.startRecording();
    configure([](AppSettings& s) { s.muteBackgroundAudio = false; });
    coordinator.stopRecording();
    coordinator.cancelRecording();
    EXPECT_EQ(journal.calls.count("unmute"), 1);
    EXPECT_FALSE(desktop.muted);
}

TEST_F(RecordingCoordinatorTest, ShutdownUndoesOurMute) {
    coordinator.startRecording();
    coordinator.shutdown();
    EXPECT_FALSE(desktop.muted);
}

} // namespace
} // namespace quillory::test
