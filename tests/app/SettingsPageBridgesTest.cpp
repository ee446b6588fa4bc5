// The bridges that let the settings pages reach the real managers: the microphone list and the
// test of the device the page shows, the Whisper model cache and the accessibility state.
#include "app/AccessibilityPermissionBridge.h"
#include "app/MicrophoneBridge.h"
#include "app/WhisperModelCacheBridge.h"
#include "common/BackgroundTask.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/MicrophoneManager.h"
#include "managers/OllamaClient.h"
#include "managers/WhisperRecognizer.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeInputDeviceDirectory.h"
#include "support/FakePermissionAuthority.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

class MicrophoneBridgeTest : public ::testing::Test {
protected:
    MicrophoneBridgeTest() {
        directory->devices = {usb};
        directory->defaultDevice = usb;
        manager = std::make_unique<MicrophoneManager>(directory, [this] {
            auto capture = std::make_unique<FakeAudioCapture>();
            captures.push_back(capture.get());
            return capture;
        });
    }

    test::VirtualScheduler sched;
    const AudioInputDevice usb{QStringLiteral("alsa_input.usb"), QStringLiteral("USB"), false};
    std::shared_ptr<FakeInputDeviceDirectory> directory =
        std::make_shared<FakeInputDeviceDirectory>();
    std::vector<FakeAudioCapture*> captures;
    std::unique_ptr<MicrophoneManager> manager;
};

} // namespace

TEST_F(MicrophoneBridgeTest, TestsTheDeviceThePageShows) {
    MicrophoneBridge bridge(*manager);
    std::vector<bool> testing;
    auto subscription = bridge.subscribeTesting([&](bool value) { testing.push_back(value); });

    bridge.startTest(usb.id);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0]->preferredDevice, usb.id);
    EXPECT_EQ(manager->selectedDeviceId().get(), usb.id);
    // A second start while one runs changes nothing.
    bridge.startTest(QStringLiteral("default"));
    EXPECT_EQ(captures.size(), 1u);
    EXPECT_EQ(manager->selectedDeviceId().get(), usb.id);

    bridge.stopTest();
    bridge.startTest(QStringLiteral("default"));
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[1]->preferredDevice, QStringLiteral("default"));
    bridge.stopTest();
    EXPECT_EQ(testing, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(MicrophoneBridgeTest, HandsOnTheListAndItsRefresh) {
    MicrophoneBridge bridge(*manager);
    std::vector<std::vector<AudioInputDevice>> lists;
    auto subscription = bridge.subscribeDevices(
        [&](const std::vector<AudioInputDevice>& devices) { lists.push_back(devices); });
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].size(), 2u);
    EXPECT_TRUE(lists[0][0].isDefault);

    directory->devices = {};
    bridge.refreshDevices();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].size(), 1u);
    subscription.cancel();
    bridge.refreshDevices();
    EXPECT_EQ(lists.size(), 2u);
}

TEST(WhisperModelCacheBridge, ListsTheCompleteModelsOfTheRealCache) {
    const QString root = WhisperRecognizer::modelCacheRoot();
    QDir(root).removeRecursively();
    WhisperModelCacheBridge bridge;
    EXPECT_TRUE(bridge.downloadedModels().isEmpty());

    // Complete: the variant's folder with its model file. Incomplete: a folder alone.
    for (const WhisperModel model : {WhisperModel::Tiny, WhisperModel::Largev3Turbo}) {
        const QString folder = root + u'/' + variantName(model);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + u'/' + WhisperRecognizer::modelFileName(model));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(root + u'/' + variantName(WhisperModel::Base)));
    EXPECT_EQ(bridge.downloadedModels(),
              (QList<WhisperModel>{WhisperModel::Tiny, WhisperModel::Largev3Turbo}));
    QDir(root).removeRecursively();
    EXPECT_TRUE(bridge.downloadedModels().isEmpty());
}

// The general page's accessibility state is found on a worker and answered on the main thread;
// nothing else is read (the microphone's state would wait for the sound server). This desktop has
// no pane to open.
TEST(AccessibilityPermissionBridge, AnswersLaterFromAWorkerAndReadsOnlyAccessibility) {
    test::VirtualScheduler sched;
    test::FakePermissionAuthority authority;
    authority.accessibility = true;
    AccessibilityPermissionBridge bridge(&authority);
    std::optional<bool> answer;
    bridge.checkAccessibility([&](bool granted) { answer = granted; });
    BackgroundTask::waitForAll();
    EXPECT_FALSE(answer.has_value()); // delivered on the main thread, not from the worker
    EXPECT_EQ(authority.accessibilityReads.load(), 1);
    EXPECT_NE(authority.accessibilityThread.load(), std::this_thread::get_id());
    sched.runPending();
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(authority.statusReads.load(), 0);

    authority.opensPanes = false;
    EXPECT_FALSE(bridge.canOpenAccessibilityPreferences());
    EXPECT_FALSE(AccessibilityPermissionBridge().canOpenAccessibilityPreferences());
}
