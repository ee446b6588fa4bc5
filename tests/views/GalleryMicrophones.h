#pragma once

#include "support/FakeMicrophonePort.h"
#include "views/MicrophoneViewModel.h"

#include <QVariantMap>

namespace quillory::test {

// The microphones of the controls gallery (its required `microphones`): three inputs, the last
// with a name too long for the field, and a test that shows a steady level while it runs.
class GalleryMicrophones {
public:
    GalleryMicrophones() {
        port_.setDevices({
            {QStringLiteral("default"), QStringLiteral("Built-in Audio アナログステレオ"), true},
            {QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
             QStringLiteral("Built-in Audio アナログステレオ"), false},
            {QStringLiteral("alsa_input.usb-Blue_Yeti"),
             QStringLiteral("Yeti Stereo Microphone マルチトラック（とても長いデバイス名）"),
             false},
        });
        QObject::connect(&port_, &MicrophonePort::isTestingChanged, &port_,
                         [this] { port_.setLevel(port_.isTesting() ? 0.62f : 0.0f); });
    }

    QVariantMap initialProperties() {
        return {{QStringLiteral("microphones"), QVariant::fromValue<QObject*>(&viewModel_)}};
    }

private:
    FakeMicrophonePort port_;
    MicrophoneViewModel viewModel_{port_};
};

} // namespace quillory::test
