#include "views/ShortcutRegistration.h"

#include "models/ShortcutRules.h"
#include "ports/ShortcutRegistrationPort.h"

namespace quillory {

ShortcutRegistration::ShortcutRegistration(ShortcutRegistrationPort& port, QObject* parent)
    : QObject(parent) {
    subscription_ = port.subscribeRefused([this](const QMap<QString, ShortcutFault>& faults) {
        QVariantMap refusals;
        for (auto it = faults.begin(); it != faults.end(); ++it)
            refusals.insert(it.key(), it.value() == ShortcutFault::KeyNotInLayout
                                          ? ShortcutRules::keyNotInLayoutMessage()
                                          : ShortcutRules::heldByAnotherProgramMessage());
        if (refusals == refusals_)
            return;
        refusals_ = refusals;
        emit refusedFieldsChanged();
    });
}

} // namespace quillory
