#pragma once

#include "models/AudioInputDevice.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quillory {

// The texts of the microphone row: the device field and the rows of its list. The QML
// singleton `MicrophoneDeviceText` takes the device maps of MicrophoneViewModel.
class MicrophoneDeviceText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The first device whose id equals `selectedId` exactly; "システムデフォルト" when none does.
    static QString fieldText(const std::vector<AudioInputDevice>& devices,
                             const QString& selectedId);
    // "デフォルト (name)" for the default entry, the name otherwise.
    static QString rowLabel(const AudioInputDevice& device);

    Q_INVOKABLE static QString fieldText(const QVariantList& devices, const QString& selectedId);
    Q_INVOKABLE static QString rowLabel(const QVariantMap& device);

private:
    static AudioInputDevice fromMap(const QVariantMap& device);
};

} // namespace quillory
