#pragma once

#include "platform/UrlOpener.h"

#include <QList>

namespace quillory {

// Records the links instead of opening them; `succeeds` switches the answer.
class FakeUrlOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    bool succeeds = true;

    bool open(const QUrl& url) override {
        opened.append(url);
        return succeeds;
    }
};

} // namespace quillory
