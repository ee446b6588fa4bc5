#include "views/LanguageModelList.h"

#include "ports/CustomInstructionsPort.h"
#include "views/OllamaModelChoices.h"

#include <QPointer>

namespace quillory {

LanguageModelList::LanguageModelList(CustomInstructionsPort& port, QObject* parent)
    : QObject(parent)
    , port_(port) {
    connect(&port_, &CustomInstructionsPort::availableModelsChanged, this,
            &LanguageModelList::takeModels);
    takeModels();
}

void LanguageModelList::takeModels() {
    models_ = OllamaModelChoices::toList(port_.availableModels());
    emit modelsChanged();
}

void LanguageModelList::refresh() {
    // The answer may come after the page, and this object with it, is gone.
    port_.refreshModels([self = QPointer(this)] {
        if (self)
            emit self->refreshed();
    });
}

} // namespace quillory
