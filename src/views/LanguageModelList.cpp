#include "views/LanguageModelList.h"

#include "ports/LanguageModelListPort.h"
#include "views/OllamaModelChoices.h"

#include <QPointer>

namespace quillory {

LanguageModelList::LanguageModelList(LanguageModelListPort& port, QObject* parent)
    : QObject(parent)
    , port_(port) {
    subscription_ = port_.subscribeModels([this](const QList<OllamaModel>& models) {
        models_ = OllamaModelChoices::toList(models);
        emit modelsChanged();
    });
}

void LanguageModelList::refresh() {
    // The answer may come after the page, and this object with it, is gone.
    port_.refreshModels([self = QPointer(this)] {
        if (self)
            emit self->refreshed();
    });
}

} // namespace quillory
