/*
 * Maps each permission to its label for log lines and to the address of its pane in the system
 * settings, with one switch for each mapping.
 */
#include "managers/PermissionType.h"

namespace quillory {

QString permissionLabel(PermissionType type) {
    switch (type) {
    case PermissionType::Microphone:
        return QStringLiteral("マイク");
    case PermissionType::SpeechRecognition:
        return QStringLiteral("音声認識");
    case PermissionType::Accessibility:
        return QStringLiteral("アクセシビリティ");
    }
    // Reached only by a value outside the three enumerators, which then gets an empty label.
    return {};
}

QString permissionSettingsAddress(PermissionType type) {
    switch (type) {
    case PermissionType::Microphone:
        return QStringLiteral(
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    case PermissionType::SpeechRecognition:
        return QStringLiteral(
            "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition");
    case PermissionType::Accessibility:
        return QStringLiteral(
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    }
    // As above: a value outside the enumerators gets an empty address.
    return {};
}

} // namespace quillory
