// Without an X display (a Wayland-only session, a service without a session) nothing can be
// synthesised, and saying so must not crash or hang.
#include "platform/X11FocusedWindow.h"
#include "platform/X11KeySynthesizer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace quillory;

// qgetenv gives a null array when DISPLAY was unset, so the restore at the end only puts back a
// value that existed.
TEST(KeySynthesisWithoutDisplay, IsNotTrustedAndSendsNothing) {
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    test::LogCapture logs;
    {
        // Each call must answer at once: no trust, no modifier, nobody holding the keyboard, and
        // every key or chord reports SourceUnavailable.
        X11KeySynthesizer keys;
        EXPECT_FALSE(keys.isTrusted());
        EXPECT_FALSE(keys.isModifierDown());
        EXPECT_EQ(keys.keyboardHolder(), KeySynthesizer::KeyboardHolder::Nobody);
        EXPECT_EQ(keys.focusTarget(), KeySynthesizer::anywhere);
        EXPECT_EQ(keys.typeCharacter(QStringLiteral("a"), KeySynthesizer::anywhere),
                  KeySynthesizer::Result::SourceUnavailable);
        EXPECT_EQ(keys.pressBackspace(KeySynthesizer::anywhere),
                  KeySynthesizer::Result::SourceUnavailable);
        EXPECT_EQ(keys.pressChord(KeySynthesizer::Chord::Paste, KeySynthesizer::anywhere),
                  KeySynthesizer::Result::SourceUnavailable);
        // Calls with no result must simply return without a display.
        keys.releaseChord(KeySynthesizer::Chord::Paste);
        keys.finishTyping();
        // Asking for trust must still log something under Permission.
        keys.requestTrust();
        EXPECT_FALSE(logs.messages("Permission").isEmpty());

        // With no display the focused window reads as empty, so it is no terminal.
        X11FocusedWindow focused;
        const auto info = focused.current();
        EXPECT_TRUE(info.className.isEmpty());
        EXPECT_FALSE(info.isTerminal());
    }
    if (!display.isNull())
        qputenv("DISPLAY", display);
}
