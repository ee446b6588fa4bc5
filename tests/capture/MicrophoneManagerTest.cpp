// The microphone list, the chosen microphone and the three-second level test.
#include "managers/MicrophoneManager.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeInputDeviceDirectory.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

using namespace quillory;

namespace {

// Builds a device row with isDefault false. Only the manager's own default row sets it.
AudioInputDevice device(const char* id, const char* name) {
    return {QString::fromUtf8(id), QString::fromUtf8(name), false};
}

class MicrophoneManagerTest : public ::testing::Test {
protected:
    // Each capture the manager asks for reads format and startError at the moment it is made.
    // Changing these fields therefore affects only captures made after the change. lastCapture
    // points at the newest capture, which the manager owns, so it dangles once the manager is
    // destroyed.
    std::unique_ptr<MicrophoneManager> make() {
        auto manager = std::make_unique<MicrophoneManager>(directory, [this] {
            auto capture = std::make_unique<FakeAudioCapture>(format);
            capture->startError = startError;
            lastCapture = capture.get();
            ++capturesMade;
            return capture;
        });
        return manager;
    }
    // Every manager log line checked here is under the "Settings" category.
    bool logged(LogLevel level, const QString& message) const {
        return logs.contains(QStringLiteral("Settings"), level, message);
    }

    test::VirtualScheduler sched;
    test::LogCapture logs;
    std::shared_ptr<FakeInputDeviceDirectory> directory =
        std::make_shared<FakeInputDeviceDirectory>();
    // 48 kHz mono is usable. A test that sets {0, 0} makes the next capture report no usable
    // input.
    AudioFormat format{48000, 1};
    // Empty means start succeeds. A value makes the capture's start fail with that error.
    std::optional<SystemError> startError;
    FakeAudioCapture* lastCapture = nullptr;
    int capturesMade = 0;
};

} // namespace

TEST_F(MicrophoneManagerTest, ListRules) {
    const auto builtIn = device("alsa_input.pci", "Built-in Microphone");
    const auto usb = device("alsa_input.usb", "USB Microphone");
    struct Case {
        const char* name;
        std::vector<AudioInputDevice> devices;
        std::optional<AudioInputDevice> defaultDevice;
        bool listFails;
        std::vector<AudioInputDevice> expected;
    };
    // Expected lists always begin with a row with id "default" and isDefault true. It is named
    // after the default device, or uses the fallback name when there is none. When listing fails
    // only that row remains, though it still takes the default device's name. A listed device with
    // the id "default" is dropped so the ids stay unique.
    const std::vector<Case> cases = {
        {"one microphone that is the default",
         {builtIn},
         builtIn,
         false,
         {{"default", "Built-in Microphone", true}, builtIn}},
        {"two, in the server's order",
         {usb, builtIn},
         builtIn,
         false,
         {{"default", "Built-in Microphone", true}, usb, builtIn}},
        {"no default device",
         {usb},
         std::nullopt,
         false,
         {{"default", "システムデフォルト", true}, usb}},
        {"list refused", {usb}, usb, true, {{"default", "USB Microphone", true}}},
        {"nothing at all", {}, std::nullopt, false, {{"default", "システムデフォルト", true}}},
        {"a device named default is left out",
         {device("default", "Odd"), usb},
         usb,
         false,
         {{"default", "USB Microphone", true}, usb}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        directory->devices = c.devices;
        directory->defaultDevice = c.defaultDevice;
        directory->listFails = c.listFails;
        logs.clear();
        auto manager = make();
        // The count in the log includes the default row: the "two" case logs 3.
        EXPECT_EQ(manager->availableDevices(), c.expected);
        EXPECT_TRUE(logged(LogLevel::Info,
                           QStringLiteral("マイク一覧を更新: %1件").arg(c.expected.size())));
    }
}

TEST_F(MicrophoneManagerTest, DeviceChangesRefreshOnTheMainThread) {
    directory->devices = {device("a", "A")};
    auto manager = make();
    // The list as it stands, then every one the manager publishes.
    int publications = 1;
    QObject::connect(manager.get(), &MicrophonePort::availableDevicesChanged,
                     [&] { ++publications; });
    directory->devices.push_back(device("b", "B"));
    // The notice comes from another thread, and join makes sure it has been sent before the
    // checks.
    std::thread([&] { directory->deviceListChanged(); }).join();
    // Two entries are the default row and "a". The new list appears only after the posted refresh
    // runs on the main thread.
    EXPECT_EQ(manager->availableDevices().size(), 2u); // not yet: posted to the main thread
    sched.runPending();
    EXPECT_EQ(manager->availableDevices().size(), 3u);
    EXPECT_EQ(publications, 2);
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("マイク一覧を更新: 3件")));

    // A change after the manager is gone does nothing.
    manager.reset();
    // Sent after the manager is destroyed. Running the queue must not touch it.
    directory->deviceListChanged();
    sched.runPending();
}

TEST_F(MicrophoneManagerTest, ListenerRegistrationFailureIsLogged) {
    directory->listenerStatus = 7;
    auto manager = make();
    EXPECT_TRUE(logged(LogLevel::Error, QStringLiteral("デバイス変更通知の設定に失敗: 7")));
    // Registration failing does not stop the list from being built. With no devices it holds only
    // the default row.
    EXPECT_EQ(manager->availableDevices().size(), 1u);
}

TEST_F(MicrophoneManagerTest, SelectionIsLoggedAndNeverChecked) {
    auto manager = make();
    EXPECT_EQ(manager->selectedDeviceId(), QStringLiteral("default"));
    QSignalSpy seen(manager.get(), &MicrophoneManager::selectedDeviceIdChanged);
    // An id that is not in the list is accepted as it stands.
    manager->setSelectedDeviceId(QStringLiteral("gone.device"));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("マイクを選択: gone.device")));
    manager->refreshDevices();
    EXPECT_EQ(manager->selectedDeviceId(), QStringLiteral("gone.device"));
    // Signalled once, with the new choice; the refresh leaves it alone.
    ASSERT_EQ(seen.count(), 1);
    EXPECT_EQ(seen[0][0].toString(), QStringLiteral("gone.device"));
}

TEST_F(MicrophoneManagerTest, TestShowsTheLevelForThreeSeconds) {
    auto manager = make();
    std::vector<bool> testing{manager->isTesting()};
    QObject::connect(manager.get(), &MicrophonePort::isTestingChanged,
                     [&] { testing.push_back(manager->isTesting()); });
    manager->setSelectedDeviceId(QStringLiteral("alsa_input.usb"));
    manager->startTest();
    EXPECT_TRUE(manager->isTesting());
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("マイクテストを開始")));
    ASSERT_TRUE(lastCapture);
    EXPECT_EQ(lastCapture->preferredDevice, QStringLiteral("alsa_input.usb"));
    // Level taps take 1024 frames per buffer.
    EXPECT_EQ(lastCapture->tapFrameCount(), 1024);
    EXPECT_TRUE(lastCapture->isRunning());

    struct Level {
        float sample, expected;
    };
    // Each case feeds 0.1 s of a constant sample, delivered from another thread and then handled
    // on the main thread. The expected levels rise in proportion to the sample and are clamped at
    // 1: 0.02 gives 0.5, while 0.04 and 0.5 both give 1.0.
    for (const Level l :
         {Level{0.5f, 1.0f}, Level{0.04f, 1.0f}, Level{0.02f, 0.5f}, Level{0.0f, 0.0f}}) {
        lastCapture->generate(0.1, [&](int, std::int64_t) { return l.sample; });
        lastCapture->deliverOnThread(1);
        sched.runPending();
        EXPECT_NEAR(manager->testAudioLevel(), l.expected, 1e-4f) << l.sample;
    }

    sched.advanceSeconds(1.0);
    // No second capture is made, and the three seconds still count from the first start: 1.0 + 1.9
    // = 2.9 s is still testing, and 3.0 s ends it.
    manager->startTest(); // a second start changes nothing
    EXPECT_EQ(capturesMade, 1);
    sched.advanceSeconds(1.9);
    EXPECT_TRUE(manager->isTesting());
    sched.advanceSeconds(0.1);
    sched.runPending();
    EXPECT_FALSE(manager->isTesting());
    EXPECT_EQ(manager->testAudioLevel(), 0.0f);
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("マイクテストを停止")));
    // One change to true at the start and one to false at the end, with none from the ignored
    // second start.
    EXPECT_EQ(testing, (std::vector<bool>{false, true, false}));
}

TEST_F(MicrophoneManagerTest, ALevelInFlightAtTheStopIsDropped) {
    auto manager = make();
    manager->startTest();
    lastCapture->generate(0.1, [](int, std::int64_t) { return 0.5f; });
    lastCapture->deliverOnThread(1);
    // The level is posted but not yet handled when the test stops. Handling it afterwards must not
    // bring back a non-zero level.
    manager->stopTest();
    sched.runPending();
    EXPECT_EQ(manager->testAudioLevel(), 0.0f);
}

// A test that cannot start ends at once and says why, in the log and for the page; the next
// test that starts clears the reason.
TEST_F(MicrophoneManagerTest, ARefusedTestEndsAtOnceAndSaysWhy) {
    const struct {
        const char* name;
        AudioFormat format;
        std::optional<SystemError> startError;
        const char* reason;
    } cases[] = {
        {"no usable input",
         {0, 0},
         std::nullopt,
         "オーディオ入力を開始できません: 入力デバイスがありません"},
        {"device busy",
         {48000, 1},
         SystemError{QStringLiteral("d"), 4, QStringLiteral("デバイスが使用中")},
         "デバイスが使用中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // Set before make so the manager's first capture is refused in the way this case
        // describes.
        format = c.format;
        startError = c.startError;
        auto manager = make();
        std::vector<bool> testing{manager->isTesting()};
        QObject::connect(manager.get(), &MicrophonePort::isTestingChanged,
                         [&] { testing.push_back(manager->isTesting()); });
        manager->startTest();
        // A refused start still reports testing as true and then false at once, so a page sees the
        // test begin and end.
        EXPECT_EQ(testing, (std::vector<bool>{false, true, false}));
        EXPECT_FALSE(logged(LogLevel::Info, QStringLiteral("マイクテストを開始")));
        EXPECT_TRUE(logged(LogLevel::Error, QStringLiteral("マイクテスト開始エラー: ") +
                                                QString::fromUtf8(c.reason)));
        EXPECT_EQ(manager->testFailure(), QString::fromUtf8(c.reason));
        // No pending delayed call means no three-second timer was left behind by the refused test.
        EXPECT_EQ(sched.delayedCount(), 0u);

        // The same manager, still showing the reason above, once the input can be opened.
        format = {48000, 1};
        startError.reset();
        lastCapture = nullptr;
        int failureChanges = 0;
        QObject::connect(manager.get(), &MicrophonePort::testFailureChanged,
                         [&] { ++failureChanges; });
        manager->startTest();
        EXPECT_TRUE(manager->isTesting());
        EXPECT_TRUE(manager->testFailure().isEmpty());
        // The reason is cleared once, by the successful start.
        EXPECT_EQ(failureChanges, 1);
        manager->stopTest();
    }
}

// The device goes away while its level is shown: the test ends at once and says why, once; a
// device of a test that has already ended tells nothing.
TEST_F(MicrophoneManagerTest, ADeviceLostMidTestEndsItAndSaysWhy) {
    auto manager = make();
    std::vector<bool> testing{manager->isTesting()};
    QObject::connect(manager.get(), &MicrophonePort::isTestingChanged,
                     [&] { testing.push_back(manager->isTesting()); });
    int failureChanges = 0;
    QObject::connect(manager.get(), &MicrophonePort::testFailureChanged, [&] { ++failureChanges; });
    manager->startTest();
    lastCapture->generate(0.1, [](int, std::int64_t) { return 0.5f; });
    lastCapture->deliverOnThread(1);
    // The failure is raised on another thread and reaches the manager only through runPending.
    std::thread([&] { lastCapture->fail(QStringLiteral("マイクが取り外されました")); }).join();
    sched.runPending();
    EXPECT_FALSE(manager->isTesting());
    EXPECT_EQ(manager->testAudioLevel(), 0.0f);
    EXPECT_EQ(manager->testFailure(), QStringLiteral("マイクが取り外されました"));
    EXPECT_EQ(failureChanges, 1);
    EXPECT_EQ(testing, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(
        logged(LogLevel::Error,
               QStringLiteral("マイクテスト中に音声入力が途切れました: マイクが取り外されました")));
    // The three-second timer still fires after the early end, and it must not toggle testing
    // again.
    sched.advanceSeconds(3.0); // the test's own end finds it over
    EXPECT_EQ(testing, (std::vector<bool>{false, true, false}));

    // A failure that comes after the test ended (here: its failure is still on its way).
    manager->startTest();
    FakeAudioCapture* second = lastCapture;
    // The failure is posted before stopTest but handled after it, so it belongs to a test that has
    // already ended and leaves the reason empty.
    std::thread([&] { second->fail(); }).join();
    manager->stopTest();
    sched.runPending();
    EXPECT_TRUE(manager->testFailure().isEmpty());
    EXPECT_EQ(failureChanges, 2); // cleared by the second start only
}

TEST_F(MicrophoneManagerTest, StopWithoutATestStillPublishesAndLogs) {
    auto manager = make();
    std::vector<float> levelsSeen{manager->testAudioLevel()};
    QObject::connect(manager.get(), &MicrophonePort::testAudioLevelChanged,
                     [&] { levelsSeen.push_back(manager->testAudioLevel()); });
    manager->stopTest();
    // The first value is the starting level. A stop with no test running still republishes the 0
    // level and logs the stop.
    EXPECT_EQ(levelsSeen, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("マイクテストを停止")));
}

TEST_F(MicrophoneManagerTest, ATimerOutlivingTheManagerIsHarmless) {
    auto manager = make();
    manager->startTest();
    ASSERT_TRUE(logged(LogLevel::Info, QStringLiteral("マイクテストを開始")));
    manager.reset();
    logs.clear();
    // Five seconds passes the three-second end of the test whose manager was destroyed.
    sched.advanceSeconds(5);
    // The test's end would stop and log on the destroyed manager.
    EXPECT_FALSE(logged(LogLevel::Info, QStringLiteral("マイクテストを停止")));
}

// The settings pages reach the manager through its port: a page's test measures the device its
// row shows, and the list follows every refresh while the page listens.
TEST_F(MicrophoneManagerTest, APageTestMeasuresTheDeviceItsRowShows) {
    const auto usb = device("alsa_input.usb", "USB");
    directory->devices = {usb};
    directory->defaultDevice = usb;
    auto manager = make();
    MicrophonePort& port = *manager;
    std::vector<bool> testing{port.isTesting()};
    QObject::connect(&port, &MicrophonePort::isTestingChanged,
                     [&] { testing.push_back(port.isTesting()); });

    // A page's start picks the device as well, so the capture and the selection both use the row's
    // id.
    port.startTest(usb.id);
    ASSERT_EQ(capturesMade, 1);
    EXPECT_EQ(lastCapture->preferredDevice, usb.id);
    EXPECT_EQ(manager->selectedDeviceId(), usb.id);
    // A second start while one runs changes nothing.
    port.startTest(QStringLiteral("default"));
    EXPECT_EQ(capturesMade, 1);
    EXPECT_EQ(manager->selectedDeviceId(), usb.id);

    port.stopTest();
    // After a stop, a start makes a fresh capture for the newly named device.
    port.startTest(QStringLiteral("default"));
    ASSERT_EQ(capturesMade, 2);
    EXPECT_EQ(lastCapture->preferredDevice, QStringLiteral("default"));
    port.stopTest();
    EXPECT_EQ(testing, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(MicrophoneManagerTest, APageFollowsTheListAndItsRefresh) {
    const auto usb = device("alsa_input.usb", "USB");
    directory->devices = {usb};
    directory->defaultDevice = usb;
    auto manager = make();
    MicrophonePort& port = *manager;
    std::vector<std::vector<AudioInputDevice>> lists{port.availableDevices()};
    const auto connection = QObject::connect(&port, &MicrophonePort::availableDevicesChanged,
                                             [&] { lists.push_back(port.availableDevices()); });
    // Connecting alone publishes nothing, so only the list read before the connection is here: the
    // default row plus the USB device.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].size(), 2u);
    EXPECT_TRUE(lists[0][0].isDefault);

    directory->devices = {};
    // An explicit refresh publishes even when the device set has only shrunk: the default row is
    // all that is left.
    port.refreshDevices();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].size(), 1u);
    QObject::disconnect(connection);
    // Once disconnected the page sees no more lists, though the refresh itself still runs.
    port.refreshDevices();
    EXPECT_EQ(lists.size(), 2u);
}
