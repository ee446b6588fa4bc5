#pragma once

class QTranslator;

namespace quillory {

// Qt's own texts (standard buttons, file and message dialogs, network errors) in Japanese, the
// language of every text of the program, whatever the desktop's locale. The catalogues come from
// Debian's qt6-translations-l10n.
class QtTranslations {
public:
    // Installs Qt's Japanese catalogue into the application, which owns it; nullptr (and an error
    // line) when the catalogue is not installed, in which case Qt's texts stay English.
    static QTranslator* installJapanese();
};

} // namespace quillory
