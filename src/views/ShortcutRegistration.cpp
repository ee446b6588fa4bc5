#include "views/ShortcutRegistration.h"

#include "views/ShortcutRegistrationPort.h"

namespace quillory {

ShortcutRegistration::ShortcutRegistration(ShortcutRegistrationPort& port, QObject* parent)
    : QObject(parent) {
    subscription_ = port.subscribeRefused([this](const QStringList& fields) {
        if (fields == refusedFields_)
            return;
        refusedFields_ = fields;
        emit refusedFieldsChanged();
    });
}

} // namespace quillory
