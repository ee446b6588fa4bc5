#pragma once

#include "models/ShortcutFault.h"

#include <QMap>
#include <QObject>
#include <QString>

namespace quillory {

// Which global shortcuts the desktop refused, as the settings pages reach it: by the field prefix
// of each refused shortcut ("hotkey", "handsFreeHotkey", "lastTranscriptionHotkey"), why
// (ShortcutFault::HeldByAnotherProgram or ShortcutFault::KeyNotInLayout). Main thread only.
class ShortcutRegistrationPort : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual QMap<QString, ShortcutFault> refused() const = 0;

signals:
    void refusedChanged();
};

} // namespace quillory
