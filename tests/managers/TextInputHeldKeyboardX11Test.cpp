// Text delivery while another client holds the keyboard (an open menu, a screen locker): a key
// sent then would go to that client, and a menu acts on it.
#include "managers/TextInputManager.h"
#include "support/ActiveWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "support/XTestKeyboard.h"

using namespace quillory;

// A holder that lets go in time gets nothing and the text reaches the field; one that does not
// gets nothing either, the delivery fails and the text stays on the clipboard.
TEST(TextInputHeldKeyboardX11, AKeyboardHeldByAnotherClientReceivesNoKey) {
    QLineEdit field;
    ASSERT_TRUE(test::showActive(field));

    TextInputManager manager;
    int completions = 0;
    std::vector<QuilloryError> errors;
    QObject::connect(&manager, &TextInputManager::inputCompleted, [&] { ++completions; });
    QObject::connect(&manager, &TextInputManager::inputFailed,
                     [&](const QuilloryError& error) { errors.push_back(error); });
    test::XTestKeyboard menu;

    for (const bool letsGo : {true, false}) {
        SCOPED_TRACE(letsGo);
        field.clear();
        completions = 0;
        errors.clear();
        ASSERT_TRUE(menu.grabKeyboard());
        manager.inputText(QStringLiteral("kept"));
        if (letsGo) {
            QTest::qWait(500);
            EXPECT_EQ(menu.takeKeyEvents(), 0);
            menu.ungrabKeyboard();
            EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == "kept"; }, 5000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 5000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 10000));
            EXPECT_EQ(menu.takeKeyEvents(), 0);
            menu.ungrabKeyboard();
            EXPECT_EQ(errors[0].kind(), QuilloryError::Kind::InputFailed);
            EXPECT_EQ(completions, 0);
            QTest::qWait(300);
            EXPECT_TRUE(field.text().isEmpty());
        }
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    }
    manager.waitUntilIdle();
}
