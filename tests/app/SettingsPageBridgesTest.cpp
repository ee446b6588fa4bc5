// The bridges that let the settings pages reach the real managers: the microphone list and the
// test of the device the page shows.
#include "app/MicrophoneBridge.h"
#include "managers/MicrophoneManager.h"
#include "platform/FakeAudioCapture.h"
#include "platform/FakeInputDeviceDirectory.h"
#include "support/VirtualScheduler.h"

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
