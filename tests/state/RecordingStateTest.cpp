/*
 * Tests the recording state machine through a table that applies each of the five operations in
 * each of the three phases. For each row it checks the resulting phase, whether the recognized
 * text and the audio level survive, what phaseAboutToChange publishes, and the single log record
 * the call writes. Each row runs as its own parameterised test on a fresh state that bringTo() has
 * driven to the row's starting phase. Separate tests cover the starting values, the phase names,
 * the order of signals against the log line, errors of other kinds, and that a new recording
 * clears what the previous dictation left behind.
 */
#include "state/RecordingState.h"

#include "common/QuilloryError.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillory {
namespace {

// The five public calls the table exercises; name() gives each one the spelling used in generated
// test names.
enum class Op { StartRecording, StartProcessing, Complete, Cancel, HandleError };

const char* name(Op op) {
    switch (op) {
    case Op::StartRecording:
        return "startRecording";
    case Op::StartProcessing:
        return "startProcessing";
    case Op::Complete:
        return "complete";
    case Op::Cancel:
        return "cancel";
    case Op::HandleError:
        return "handleError";
    }
    // Not reached for the listed enumerators; it keeps every path of the function returning a
    // value.
    return "";
}

// Reaches `phase` through public calls only: Idle needs no call, Recording needs one
// startRecording(), and Processing adds startProcessing(). The final check catches a setup that
// landed elsewhere.
void bringTo(RecordingState& state, RecordingPhase phase) {
    if (phase != RecordingPhase::Idle) {
        ASSERT_TRUE(state.startRecording());
    }
    if (phase == RecordingPhase::Processing)
        state.startProcessing();
    ASSERT_EQ(state.phase(), phase);
}

// Each row starts with the text "前の文" and the level 0.5 in phase `from`.
struct Transition {
    RecordingPhase from;
    Op op;
    RecordingPhase to;
    // When true, "前の文" must still be the recognized text after the operation; when false, the text
    // must be empty.
    bool textKept;
    // When true the level must still be 0.5; when false it must be 0.0.
    bool levelKept;
    LogLevel logLevel;
    const char* log;
    // Other operations never set the local result, so their rows keep this default of false and
    // still pass the equality check.
    bool result = false; // startRecording only
};

// Three rows per operation, one per starting phase. A refused start leaves phase, text and level
// untouched and logs at Error. complete() keeps the text but zeroes the level, cancel() clears
// both, and handleError() keeps the text, zeroes the level and logs at Error.
const Transition transitions[] = {
    {RecordingPhase::Idle, Op::StartRecording, RecordingPhase::Recording, false, false,
     LogLevel::Info, "状態遷移: idle → recording", true},
    {RecordingPhase::Recording, Op::StartRecording, RecordingPhase::Recording, true, true,
     LogLevel::Error, "録音を開始できません: 現在のフェーズ = recording", false},
    {RecordingPhase::Processing, Op::StartRecording, RecordingPhase::Processing, true, true,
     LogLevel::Error, "録音を開始できません: 現在のフェーズ = processing", false},

    {RecordingPhase::Recording, Op::StartProcessing, RecordingPhase::Processing, true, true,
     LogLevel::Info, "状態遷移: recording → processing"},
    {RecordingPhase::Idle, Op::StartProcessing, RecordingPhase::Idle, true, true, LogLevel::Error,
     "処理を開始できません: 現在のフェーズ = idle"},
    {RecordingPhase::Processing, Op::StartProcessing, RecordingPhase::Processing, true, true,
     LogLevel::Error, "処理を開始できません: 現在のフェーズ = processing"},

    {RecordingPhase::Idle, Op::Complete, RecordingPhase::Idle, true, false, LogLevel::Info,
     "状態遷移: idle → idle (完了)"},
    {RecordingPhase::Recording, Op::Complete, RecordingPhase::Idle, true, false, LogLevel::Info,
     "状態遷移: recording → idle (完了)"},
    {RecordingPhase::Processing, Op::Complete, RecordingPhase::Idle, true, false, LogLevel::Info,
     "状態遷移: processing → idle (完了)"},

    {RecordingPhase::Idle, Op::Cancel, RecordingPhase::Idle, false, false, LogLevel::Info,
     "状態遷移: idle → idle (キャンセル)"},
    {RecordingPhase::Recording, Op::Cancel, RecordingPhase::Idle, false, false, LogLevel::Info,
     "状態遷移: recording → idle (キャンセル)"},
    {RecordingPhase::Processing, Op::Cancel, RecordingPhase::Idle, false, false, LogLevel::Info,
     "状態遷移: processing → idle (キャンセル)"},

    {RecordingPhase::Idle, Op::HandleError, RecordingPhase::Idle, true, false, LogLevel::Error,
     "エラーによる状態リセット: idle → idle, エラー: 音声認識がタイムアウトしました"},
    {RecordingPhase::Recording, Op::HandleError, RecordingPhase::Idle, true, false, LogLevel::Error,
     "エラーによる状態リセット: recording → idle, エラー: 音声認識がタイムアウトしました"},
    {RecordingPhase::Processing, Op::HandleError, RecordingPhase::Idle, true, false,
     LogLevel::Error,
     "エラーによる状態リセット: processing → idle, エラー: 音声認識がタイムアウトしました"},
};

// Produces the instance name from the starting phase and the operation, e.g.
// "recording_startProcessing". Each pair appears once in the table, so the names stay unique as
// gtest requires.
std::ostream& operator<<(std::ostream& out, const Transition& t) {
    return out << toString(t.from).toStdString() << '_' << name(t.op);
}

class RecordingStateTransition : public testing::TestWithParam<Transition> {};

TEST_P(RecordingStateTransition, ChangesPhaseTextLevelAndLogs) {
    const Transition& t = GetParam();
    RecordingState state;
    bringTo(state, t.from);
    state.setRecognizedText(QStringLiteral("前の文"));
    state.setAudioLevel(0.5f);

    // Connected after the setup calls, so only what the operation under test publishes is
    // recorded.
    std::vector<RecordingPhase> published;
    QObject::connect(&state, &RecordingState::phaseAboutToChange,
                     [&](RecordingPhase p) { published.push_back(p); });

    // The capture starts after the setup, so the setup's own transition lines are excluded and
    // exactly one record is expected.
    test::LogCapture logs;
    bool result = false;
    switch (t.op) {
    case Op::StartRecording:
        result = state.startRecording();
        break;
    case Op::StartProcessing:
        state.startProcessing();
        break;
    case Op::Complete:
        state.complete();
        break;
    case Op::Cancel:
        state.cancel();
        break;
    case Op::HandleError:
        state.handleError(QuilloryError::recognitionTimeout());
        break;
    }

    EXPECT_EQ(result, t.result);
    EXPECT_EQ(state.phase(), t.to);
    EXPECT_EQ(state.recognizedText(), t.textKept ? QStringLiteral("前の文") : QString());
    EXPECT_EQ(state.audioLevel(), t.levelKept ? 0.5f : 0.0f);
    // Every Error-level row except handleError is a refusal. handleError logs at Error yet still
    // resets to idle. For example, idle with startProcessing is a refusal, so nothing may be
    // published.
    const bool performed = t.logLevel == LogLevel::Info || t.op == Op::HandleError;
    // A performed transition publishes its phase, also idle → idle; a refusal publishes nothing.
    EXPECT_EQ(published, performed ? std::vector{t.to} : std::vector<RecordingPhase>{});

    ASSERT_EQ(logs.records().size(), 1u);
    const LogRecord record = logs.records()[0];
    EXPECT_EQ(record.category, "Recording");
    EXPECT_EQ(record.subsystem, "com.quillory.app");
    EXPECT_EQ(record.level, t.logLevel);
    EXPECT_EQ(record.message, QString::fromUtf8(t.log));
}

// The lambda reuses operator<< so each instance is named after its row, e.g.
// Table/RecordingStateTransition.idle_startRecording.
INSTANTIATE_TEST_SUITE_P(Table, RecordingStateTransition, testing::ValuesIn(transitions),
                         [](const auto& info) {
                             std::ostringstream out;
                             out << info.param;
                             return out.str();
                         });

TEST(RecordingState, StartsIdleEmptyAndSilent) {
    RecordingState state;
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_TRUE(state.recognizedText().isEmpty());
    EXPECT_EQ(state.audioLevel(), 0.0f);
}

TEST(RecordingState, PhaseNames) {
    EXPECT_EQ(toString(RecordingPhase::Idle), "idle");
    EXPECT_EQ(toString(RecordingPhase::Recording), "recording");
    EXPECT_EQ(toString(RecordingPhase::Processing), "processing");
}

TEST(RecordingState, TransitionIsLoggedAfterEveryPropertyIsAssigned) {
    RecordingState state;
    test::LogCapture logs;
    // Seeded with a phase the handler would never read, so a handler that did not run cannot pass
    // the Idle expectation.
    RecordingPhase phaseSeenBySubscriber = RecordingPhase::Processing;
    QObject::connect(&state, &RecordingState::phaseAboutToChange, [&](RecordingPhase p) {
        // The property still reads the old phase while subscribers run.
        if (p == RecordingPhase::Recording)
            phaseSeenBySubscriber = state.phase();
    });
    // The number of log lines at each signal: each property is signalled once, before the line.
    std::map<std::string, std::vector<std::size_t>> linesAtSignal;
    // Stores the number of log records present when a signal fires. A value of 0 for all three
    // signals proves the transition line is written only after every property is set.
    const auto note = [&](const char* signal) {
        linesAtSignal[signal].push_back(logs.records().size());
    };
    QObject::connect(&state, &RecordingState::phaseAboutToChange, [&] { note("phase"); });
    QObject::connect(&state, &RecordingState::recognizedTextChanged, [&] { note("text"); });
    QObject::connect(&state, &RecordingState::audioLevelChanged, [&] { note("level"); });
    ASSERT_TRUE(state.startRecording());
    EXPECT_EQ(phaseSeenBySubscriber, RecordingPhase::Idle);
    using Lines = std::vector<std::size_t>;
    EXPECT_EQ(linesAtSignal, (decltype(linesAtSignal){
                                 {"phase", Lines{0}}, {"text", Lines{0}}, {"level", Lines{0}}}));
    EXPECT_EQ(logs.records().size(), 1u);
}

TEST(RecordingState, ErrorsOfOtherKindsAreLoggedWithTheirDescription) {
    // Three error kinds: a QuilloryError whose description prefixes its detail, a
    // std::runtime_error whose what() text is used, and a plain QString used as it stands.
    const std::pair<std::function<void(RecordingState&)>, QString> cases[] = {
        {[](RecordingState& s) { s.handleError(QuilloryError::recordingFailed("デバイスなし")); },
         "録音に失敗しました: デバイスなし"},
        {[](RecordingState& s) { s.handleError(std::runtime_error("device busy")); },
         "device busy"},
        {[](RecordingState& s) { s.handleError(QStringLiteral("外部エラー")); }, "外部エラー"},
    };
    for (const auto& [raise, description] : cases) {
        RecordingState state;
        ASSERT_TRUE(state.startRecording());
        // Captured after startRecording(), so only the reset line is compared.
        test::LogCapture logs;
        raise(state);
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(
            logs.messages("Recording", LogLevel::Error),
            QStringList{"エラーによる状態リセット: recording → idle, エラー: " + description});
    }
}

// complete() keeps the text and zeroes the level. A level that arrives after completion must also
// be cleared by the next startRecording(), together with the old text.
TEST(RecordingState, ANewRecordingStartsClean) {
    RecordingState state;
    ASSERT_TRUE(state.startRecording());
    state.setRecognizedText(QStringLiteral("こんにちは"));
    state.setAudioLevel(0.8f);
    state.startProcessing();
    state.complete();
    EXPECT_EQ(state.recognizedText(), "こんにちは");
    EXPECT_EQ(state.audioLevel(), 0.0f);
    state.setAudioLevel(0.3f); // a late level after the dictation
    ASSERT_TRUE(state.startRecording());
    EXPECT_TRUE(state.recognizedText().isEmpty());
    EXPECT_EQ(state.audioLevel(), 0.0f);
}

} // namespace
} // namespace quillory
