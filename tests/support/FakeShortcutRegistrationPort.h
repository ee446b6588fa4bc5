#pragma once

#include "ports/ShortcutRegistrationPort.h"

namespace quillory::test {

// The refused shortcuts for page tests: the test sets them, and the page is told.
class FakeShortcutRegistrationPort : public ShortcutRegistrationPort {
public:
    QMap<QString, ShortcutFault> refused() const override { return refused_; }
    void setRefused(const QMap<QString, ShortcutFault>& refused) {
        refused_ = refused;
        emit refusedChanged();
    }

private:
    QMap<QString, ShortcutFault> refused_;
};

} // namespace quillory::test
