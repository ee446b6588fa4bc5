// From the settings pages to the next dictation: a dictionary word and a replacement rule added
// through the pages' view models over the real stores reach the Whisper prompt and the text the
// recording coordinator delivers. The recogniser is the real one on a fake engine.
#include "common/UserDefaults.h"
#include "coordinators/FakePorts.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/DictionaryManager.h"
#include "managers/OllamaClient.h"
#include "managers/ReplacementManager.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"
#include "support/TestEnvironment.h"
#include "views/DictionaryPageViewModel.h"
#include "views/ReplacementPageViewModel.h"
#include "views/ReplacementRuleSheetViewModel.h"

#include "WhisperRecognizerFixture.h"

namespace quillory::test {
namespace {

class PagesToDictationTest : public WhisperRecognizerFixture {
protected:
    PagesToDictationTest() {
        // The lambda reads the dictionary each time the recogniser asks for a prompt, so a word
        // added later through the page still reaches the next transcription; it captures this, so
        // it must not be called once the fixture is gone.
        promptSource = [this] {
            return DictionaryPrompt{dictionary.promptString(), dictionary.promptWordCount()};
        };
    }

    // Members are initialised in declaration order, so the folder exists before any store is built
    // in it, and defaults exists before the replacement manager and the settings that are handed
    // it.
    QString folder = TestEnvironment::makeFolder(QStringLiteral("pages-to-dictation"));
    DictionaryManager dictionary{folder};
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ReplacementManager replacements{folder, &defaults};
    OllamaClient ollama{QStringLiteral("http://127.0.0.1:9")};
    CustomInstructionsManager instructions{folder, ollama};
    SettingsManager settings{defaults};
};

TEST_F(PagesToDictationTest, WordAndRuleFromThePagesShapeTheNextDictation) {
    auto engine = loadEngine();
    // The fake engine returns this text whatever audio it is given, and the text holds the rule's
    // trigger, so the delivered text shows whether the replacement was applied.
    engine->setTexts({QStringLiteral("カレンダーリンクを送ります")});
    settings.update([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.saveHistory = false;
    });

    DictionaryPageViewModel dictionaryPage;
    dictionaryPage.attach(&dictionary);
    dictionaryPage.openInput();
    // The word is given with spaces around it; the prompt checked at the end holds it with no
    // spaces, so the page or the store has to trim it.
    dictionaryPage.setNewWord(QStringLiteral(" Quillory "));
    dictionaryPage.addWord();
    // An empty validation error is the page's sign that it accepted the word.
    ASSERT_EQ(dictionaryPage.validationError(), QString());

    ReplacementPageViewModel replacementPage;
    replacementPage.attach(&replacements);
    replacementPage.openAdd();
    // openAdd must have created the sheet; the rule is entered through it, and submit returns true
    // once the rule is taken.
    ASSERT_TRUE(replacementPage.sheet());
    replacementPage.sheet()->setTrigger(QStringLiteral("カレンダーリンク"));
    replacementPage.sheet()->setReplacement(QStringLiteral("https://calendar.example.com/me"));
    ASSERT_TRUE(replacementPage.sheet()->submit());

    Journal journal;
    RecordingState state;
    FakeSpeechRecognizer speech(journal);
    FakeTextInput textInput(journal);
    FakeHistory history;
    FakeDesktop desktop(journal);
    RecordingCoordinator coordinator(state, speech, *recognizer, textInput, settings, replacements,
                                     instructions, history, desktop);

    coordinator.startRecording();
    // Running the pending work lets the start that the coordinator began reach the recogniser
    // before the test checks that it is recording.
    sched.runPending();
    ASSERT_TRUE(recognizer->isRecording());
    capture->deliverAll(true);
    coordinator.stopRecording();
    sched.advanceSeconds(0.05); // the recogniser lets the file settle before transcribing
    const QString delivered =
        QStringLiteral("input.text https://calendar.example.com/meを送ります");
    // If the delivery never appears, the whole journal is printed so the failure shows what was
    // typed instead.
    ASSERT_TRUE(sched.runUntil([&] { return journal.contains(delivered); }))
        << journal.calls.join(u'\n').toStdString();

    // A single engine call is expected, so the options read next belong to this dictation.
    ASSERT_EQ(engine->callCount(), 1u);
    const auto options = engine->calls().at(0).options;
    ASSERT_TRUE(options.promptTokens.has_value());
    QString promptText;
    // Each token is read back as one UTF-16 code unit, so this comparison holds only while the
    // engine under test puts the prompt into tokens one code unit at a time.
    for (const std::int32_t code : *options.promptTokens)
        promptText.append(QChar(static_cast<char16_t>(code)));
    // The expected prompt holds the trimmed word and no other word, so a store that kept the
    // spaces, or a prompt built before the word was added, both fail here.
    EXPECT_EQ(promptText, QStringLiteral("以下の単語が含まれる可能性があります: Quillory"));
}

} // namespace
} // namespace quillory::test
