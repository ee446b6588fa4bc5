/*
 * Exercises PermissionManager against a fake permission authority whose raw states, answers and
 * pane opening the tests set directly. The manager reads the states when it is built and publishes
 * PermissionStatus values. Requests the system must answer stay pending until the fake's answer
 * methods are called, and their completions then run only when sched runs main-thread work. Log
 * lines in the Permission category are checked for each outcome.
 */
#include "managers/PermissionManager.h"
#include "common/BackgroundTask.h"
#include "support/FakePermissionAuthority.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quillory;
using quillory::test::FakePermissionAuthority;
using Microphone = PermissionAuthority::MicrophoneAuthorization;
using Speech = PermissionAuthority::SpeechAuthorization;

namespace {

const QString permission = QStringLiteral("Permission");

class PermissionManagerTest : public ::testing::Test {
protected:
    test::VirtualScheduler sched;
    test::LogCapture logs;
    FakePermissionAuthority authority;
};

// Records a request's result.
struct Result {
    std::optional<bool> value;
    // Each completion writes into this Result, so the Result must outlive the request; value stays
    // empty until the completion runs.
    PermissionManager::Completion completion() {
        return [this](bool granted) { value = granted; };
    }
};

} // namespace

// Microphone and speech raw values map differently: 1 is Restricted for the microphone but Denied
// for speech, and 2 is the reverse. Any value outside 0 to 3 maps to NotDetermined, like 0.
TEST(PermissionManagerMapping, SystemValuesMapToStatuses) {
    const struct {
        int raw;
        PermissionStatus microphone;
        PermissionStatus speech;
    } cases[] = {
        {0, PermissionStatus::NotDetermined, PermissionStatus::NotDetermined},
        {1, PermissionStatus::Restricted, PermissionStatus::Denied},
        {2, PermissionStatus::Denied, PermissionStatus::Restricted},
        {3, PermissionStatus::Authorized, PermissionStatus::Authorized},
        {4, PermissionStatus::NotDetermined, PermissionStatus::NotDetermined},
        {-1, PermissionStatus::NotDetermined, PermissionStatus::NotDetermined},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PermissionManager::microphoneStatusFor(c.raw), c.microphone) << c.raw;
        EXPECT_EQ(PermissionManager::speechRecognitionStatusFor(c.raw), c.speech) << c.raw;
    }
}

// Each permission type has a label, used in log lines, and a settings address, which is handed to
// the authority when its pane is opened.
TEST(PermissionTypeTable, LabelsAndAddresses) {
    const struct {
        PermissionType type;
        const char* label;
        const char* address;
    } cases[] = {
        {PermissionType::Microphone, "マイク",
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
        {PermissionType::SpeechRecognition, "音声認識",
         "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition"},
        {PermissionType::Accessibility, "アクセシビリティ",
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(permissionLabel(c.type), QString::fromUtf8(c.label));
        EXPECT_EQ(permissionSettingsAddress(c.type), QString::fromUtf8(c.address));
    }
}

// The constructor reads all three states once and logs each one at Debug, in the order microphone,
// speech, accessibility.
TEST_F(PermissionManagerTest, NewManagerReadsAndLogsTheCurrentStates) {
    authority.microphone = Microphone::restricted;
    authority.speech = Speech::authorized;
    authority.accessibility = false;
    PermissionManager manager(authority);
    EXPECT_EQ(manager.microphoneStatus(), PermissionStatus::Restricted);
    EXPECT_EQ(manager.speechRecognitionStatus(), PermissionStatus::Authorized);
    // Without trust accessibility is denied, never undetermined.
    EXPECT_EQ(manager.accessibilityStatus(), PermissionStatus::Denied);
    EXPECT_EQ(logs.messages(permission, LogLevel::Debug),
              (QStringList{QStringLiteral("マイク権限状態: 未許可"),
                           QStringLiteral("音声認識権限状態: 許可"),
                           QStringLiteral("アクセシビリティ権限状態: 未許可")}));

    // A manager keeps what it read; only a new one sees a change.
    authority.accessibility = true;
    EXPECT_EQ(manager.accessibilityStatus(), PermissionStatus::Denied);
    PermissionManager later(authority);
    EXPECT_EQ(later.accessibilityStatus(), PermissionStatus::Authorized);
}

// When the state is already decided, the request completes at once without asking the system.
// Restricted and Denied both answer false and leave the status Denied, Authorized answers true,
// and microphoneRequests stays 0 across all three cases.
TEST_F(PermissionManagerTest, MicrophoneRequestWithoutAsking) {
    const struct {
        int raw;
        bool granted;
        PermissionStatus status;
    } cases[] = {
        {Microphone::restricted, false, PermissionStatus::Denied},
        {Microphone::denied, false, PermissionStatus::Denied},
        {Microphone::authorized, true, PermissionStatus::Authorized},
    };
    for (const auto& c : cases) {
        authority.microphone = c.raw;
        PermissionManager manager(authority);
        Result result;
        manager.requestMicrophonePermission(result.completion());
        EXPECT_EQ(result.value, c.granted) << c.raw;
        EXPECT_EQ(manager.microphoneStatus(), c.status) << c.raw;
    }
    EXPECT_EQ(authority.microphoneRequests, 0);
}

// An undecided microphone state asks the system. The completion runs neither during the request
// nor on the answering thread, only once the scheduler runs main-thread work, and the status
// change is published exactly once.
TEST_F(PermissionManagerTest, MicrophoneRequestAsksAndSetsTheStatusOnTheMainThread) {
    for (const bool granted : {true, false}) {
        logs.clear();
        authority.microphone = Microphone::notDetermined;
        PermissionManager manager(authority);
        std::vector<PermissionStatus> published;
        QObject::connect(&manager, &PermissionManager::microphoneStatusChanged,
                         [&](PermissionStatus s) { published.push_back(s); });
        Result result;
        manager.requestMicrophonePermission(result.completion());
        EXPECT_FALSE(result.value.has_value());

        // The system answers on a thread of its own.
        std::thread([&] { authority.answerMicrophone(granted); }).join();
        // The answer came from another thread, so its completion is still queued for the main
        // thread.
        EXPECT_FALSE(result.value.has_value());
        // Drives queued work until the completion has run; a false result means it never did.
        ASSERT_TRUE(sched.runUntil([&] { return result.value.has_value(); }));
        EXPECT_EQ(result.value, granted);
        EXPECT_EQ(manager.microphoneStatus(),
                  granted ? PermissionStatus::Authorized : PermissionStatus::Denied);
        EXPECT_EQ(published,
                  std::vector{granted ? PermissionStatus::Authorized : PermissionStatus::Denied});
        EXPECT_TRUE(logs.contains(permission, LogLevel::Info,
                                  granted ? QStringLiteral("マイク権限リクエスト結果: 許可")
                                          : QStringLiteral("マイク権限リクエスト結果: 拒否")));
    }
}

// A raw value outside the known ones answers false at once and leaves both statuses NotDetermined,
// matching what the mapping gives for such values.
TEST_F(PermissionManagerTest, UnknownSystemValueRefusesAndKeepsTheStatus) {
    authority.microphone = 9;
    authority.speech = 9;
    PermissionManager manager(authority);
    Result microphone;
    Result speech;
    manager.requestMicrophonePermission(microphone.completion());
    manager.requestSpeechRecognitionPermission(speech.completion());
    EXPECT_EQ(microphone.value, false);
    EXPECT_EQ(speech.value, false);
    EXPECT_EQ(manager.microphoneStatus(), PermissionStatus::NotDetermined);
    EXPECT_EQ(manager.speechRecognitionStatus(), PermissionStatus::NotDetermined);
}

// Decided states complete at once, and Restricted becomes Denied, as it does for the microphone.
// For NotDetermined the system is asked: answerSpeech returns how many pending requests it
// answered, here 1, and the completion and its log line appear only after runPending.
TEST_F(PermissionManagerTest, SpeechRequest) {
    const struct {
        int raw;
        std::optional<int> answer; // when the system asks the user
        bool granted;
        PermissionStatus status;
    } cases[] = {
        {Speech::denied, std::nullopt, false, PermissionStatus::Denied},
        {Speech::restricted, std::nullopt, false, PermissionStatus::Denied},
        {Speech::authorized, std::nullopt, true, PermissionStatus::Authorized},
        {Speech::notDetermined, Speech::authorized, true, PermissionStatus::Authorized},
        {Speech::notDetermined, Speech::denied, false, PermissionStatus::Denied},
        {Speech::notDetermined, Speech::restricted, false, PermissionStatus::Denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        logs.clear();
        authority.speech = c.raw;
        PermissionManager manager(authority);
        Result result;
        manager.requestSpeechRecognitionPermission(result.completion());
        if (c.answer) {
            EXPECT_EQ(authority.answerSpeech(*c.answer), 1);
            sched.runPending();
            EXPECT_TRUE(logs.contains(permission, LogLevel::Info,
                                      c.granted
                                          ? QStringLiteral("音声認識権限リクエスト結果: 許可")
                                          : QStringLiteral("音声認識権限リクエスト結果: 拒否")));
        }
        EXPECT_EQ(result.value, c.granted);
        EXPECT_EQ(manager.speechRecognitionStatus(), c.status);
    }
}

// The manager is destroyed before the system answers. The completion still runs with true and the
// result line is still logged, so a pending request does not depend on the manager staying alive.
TEST_F(PermissionManagerTest, AnswerAfterTheManagerIsGoneStillCompletes) {
    authority.speech = Speech::notDetermined;
    Result result;
    {
        PermissionManager manager(authority);
        manager.requestSpeechRecognitionPermission(result.completion());
    }
    authority.answerSpeech(Speech::authorized);
    sched.runPending();
    EXPECT_EQ(result.value, true);
    EXPECT_TRUE(logs.contains(permission, LogLevel::Info,
                              QStringLiteral("音声認識権限リクエスト結果: 許可")));
}

// With speech denied, the combined request stops. It answers false, never asks for the microphone,
// leaves the Restricted status as read, logs only the start line at Info and logs the denial at
// Error.
TEST_F(PermissionManagerTest, AllSpeechPermissionsStopAtADeniedRecogniser) {
    authority.speech = Speech::denied;
    authority.microphone = Microphone::restricted;
    PermissionManager manager(authority);
    Result result;
    manager.requestAllSpeechPermissions(result.completion());
    EXPECT_EQ(result.value, false);
    EXPECT_EQ(authority.microphoneRequests, 0);
    EXPECT_EQ(manager.microphoneStatus(), PermissionStatus::Restricted); // untouched
    EXPECT_EQ(logs.messages(permission, LogLevel::Info),
              QStringList{QStringLiteral("すべての音声権限をリクエスト中...")});
    EXPECT_TRUE(
        logs.contains(permission, LogLevel::Error, QStringLiteral("音声認識権限が拒否されました")));
}

// The microphone is asked only after the speech answer has been delivered on the main thread; the
// first answerMicrophone returning 0 shows no microphone request was pending yet. The final result
// is the microphone's answer.
TEST_F(PermissionManagerTest, AllSpeechPermissionsAskSpeechThenMicrophone) {
    for (const bool microphoneGranted : {true, false}) {
        logs.clear();
        authority.speech = Speech::notDetermined;
        authority.microphone = Microphone::notDetermined;
        PermissionManager manager(authority);
        Result result;
        manager.requestAllSpeechPermissions(result.completion());
        EXPECT_EQ(authority.answerMicrophone(true), 0); // not asked before speech is answered
        authority.answerSpeech(Speech::authorized);
        // Delivers the speech result, which goes on to ask for the microphone.
        sched.runPending();
        EXPECT_EQ(authority.answerMicrophone(microphoneGranted), 1);
        sched.runPending();
        EXPECT_EQ(result.value, microphoneGranted);
        if (microphoneGranted)
            EXPECT_TRUE(logs.contains(permission, LogLevel::Info,
                                      QStringLiteral("すべての音声権限が許可されました")));
        else
            EXPECT_TRUE(logs.contains(permission, LogLevel::Error,
                                      QStringLiteral("マイク権限が拒否されました")));
    }
}

// The pane address is handed to the authority whether or not it can open panes. The single Info
// line is the type's label followed by either the opened wording or the not-available wording.
TEST_F(PermissionManagerTest, OpeningASettingsPaneLogsWhatHappened) {
    PermissionManager manager(authority);
    for (const bool opens : {true, false}) {
        authority.opensPanes = opens;
        for (const auto type : allPermissionTypes) {
            logs.clear();
            manager.openSecurityPreferences(type);
            ASSERT_FALSE(authority.openedPanes.isEmpty());
            EXPECT_EQ(authority.openedPanes.last().toString(), permissionSettingsAddress(type));
            const QString outcome = opens ? QStringLiteral("の設定画面を開きました")
                                          : QStringLiteral("の設定画面はこの環境にはありません");
            EXPECT_EQ(logs.messages(permission, LogLevel::Info),
                      QStringList{permissionLabel(type) + outcome});
        }
    }
}

// The general page's accessibility state is found on a worker and answered on the main thread;
// nothing else is read (the microphone's state would wait for the sound server), and the
// published status stays as it was. This desktop has no pane to open.
TEST_F(PermissionManagerTest, ThePagesCheckAnswersLaterFromAWorkerAndReadsOnlyAccessibility) {
    authority.accessibility = false;
    PermissionManager manager(authority);
    AccessibilityPermissionPort& port = manager;
    // Counters are taken after construction, so the reads the constructor makes are not counted.
    const int accessibilityReads = authority.accessibilityReads.load();
    const int statusReads = authority.statusReads.load();
    // Changed after construction, so only a fresh read can see true.
    authority.accessibility = true;
    std::optional<bool> answer;
    port.checkAccessibility([&](bool granted) { answer = granted; });
    // Waits for the worker to finish; its answer is then queued for the main thread, not
    // delivered.
    BackgroundTask::waitForAll();
    EXPECT_FALSE(answer.has_value()); // delivered on the main thread, not from the worker
    EXPECT_EQ(authority.accessibilityReads.load(), accessibilityReads + 1);
    EXPECT_NE(authority.accessibilityThread.load(), std::this_thread::get_id());
    sched.runPending();
    EXPECT_EQ(answer, std::optional<bool>(true));
    // The check made no status read, and the stored accessibility status keeps the Denied value
    // read at construction.
    EXPECT_EQ(authority.statusReads.load(), statusReads);
    EXPECT_EQ(manager.accessibilityStatus(), PermissionStatus::Denied);

    port.openAccessibilityPreferences();
    ASSERT_FALSE(authority.openedPanes.isEmpty());
    EXPECT_EQ(authority.openedPanes.last().toString(),
              permissionSettingsAddress(PermissionType::Accessibility));
    // Follows the authority's opensPanes each time it is asked; the real system authority reports
    // no panes.
    EXPECT_TRUE(port.canOpenAccessibilityPreferences());
    authority.opensPanes = false;
    EXPECT_FALSE(port.canOpenAccessibilityPreferences());
    EXPECT_FALSE(PermissionAuthority::system().hasSettingsPanes());
}
