// Qt's own dialog texts are Japanese like the program's: a message box's standard buttons read
// in Japanese once Qt's catalogue is installed.
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace quillory;

TEST(QtTranslations, StandardButtonsOfDialogsReadInJapanese) {
    QTranslator* translator = QtTranslations::installJapanese();
    ASSERT_TRUE(translator) << "qt6-translations-l10n is not installed";
    QMessageBox box;
    EXPECT_EQ(box.addButton(QMessageBox::Close)->text(), QStringLiteral("閉じる"));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
