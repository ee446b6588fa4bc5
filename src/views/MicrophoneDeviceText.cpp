/*
 * Builds the microphone row's texts from device records. The QVariant overloads turn QML maps into
 * AudioInputDevice values through fromMap and reuse the typed versions, so QML and C++ callers get
 * the same text.
 */
#include "views/MicrophoneDeviceText.h"

namespace quillory {

QString MicrophoneDeviceText::fieldText(const std::vector<AudioInputDevice>& devices,
                                        const QString& selectedId) {
    for (const auto& device : devices) {
        if (device.id == selectedId)
            return rowLabel(device);
    }
    // An unplugged device, or no list at all.
    return QStringLiteral("システムデフォルト");
}

QString MicrophoneDeviceText::rowLabel(const AudioInputDevice& device) {
    return device.isDefault ? QStringLiteral("デフォルト (") + device.name + u')' : device.name;
}

// Converts every map before matching, so an entry lacking "id" can only match an empty selectedId.
QString MicrophoneDeviceText::fieldText(const QVariantList& devices, const QString& selectedId) {
    std::vector<AudioInputDevice> list;
    list.reserve(static_cast<std::size_t>(devices.size()));
    for (const QVariant& device : devices)
        list.push_back(fromMap(device.toMap()));
    return fieldText(list, selectedId);
}

QString MicrophoneDeviceText::rowLabel(const QVariantMap& device) {
    return rowLabel(fromMap(device));
}

// Missing keys convert to an empty id or name and to isDefault false.
AudioInputDevice MicrophoneDeviceText::fromMap(const QVariantMap& device) {
    return {device.value(QStringLiteral("id")).toString(),
            device.value(QStringLiteral("name")).toString(),
            device.value(QStringLiteral("isDefault")).toBool()};
}

} // namespace quillory
