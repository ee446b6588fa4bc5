/*
 * Turns the port's map of refused shortcut fields into the per-row messages QML shows. It reads
 * the map at construction and again on each port change, and signals only when the messages
 * differ.
 */
#include "views/ShortcutRegistration.h"

#include "models/ShortcutRules.h"
#include "ports/ShortcutRegistrationPort.h"

namespace quillory {

ShortcutRegistration::ShortcutRegistration(ShortcutRegistrationPort& port, QObject* parent)
    : QObject(parent)
    , port_(port) {
    readRefusals();
    connect(&port_, &ShortcutRegistrationPort::refusedChanged, this,
            &ShortcutRegistration::readRefusals);
}

void ShortcutRegistration::readRefusals() {
    const QMap<QString, ShortcutFault> faults = port_.refused();
    QVariantMap refusals;
    // Only KeyNotInLayout gets its own message; any other fault reads as held by another program.
    for (auto it = faults.begin(); it != faults.end(); ++it)
        refusals.insert(it.key(), it.value() == ShortcutFault::KeyNotInLayout
                                      ? ShortcutRules::keyNotInLayoutMessage()
                                      : ShortcutRules::heldByAnotherProgramMessage());
    if (refusals == refusals_)
        return;
    refusals_ = refusals;
    emit refusedFieldsChanged();
}

} // namespace quillory
