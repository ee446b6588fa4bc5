#pragma once

#include <QString>

#include <array>

namespace quillory {

// The three permissions; each has a label for log lines and the address of its settings pane.
enum class PermissionType {
    Microphone,
    SpeechRecognition,
    Accessibility,
};

inline constexpr std::array<PermissionType, 3> allPermissionTypes{
    PermissionType::Microphone, PermissionType::SpeechRecognition, PermissionType::Accessibility};

QString permissionLabel(PermissionType type);
QString permissionSettingsAddress(PermissionType type);

} // namespace quillory
