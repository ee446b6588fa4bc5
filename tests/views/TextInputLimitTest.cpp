// The cap on what a multi-line editor takes: typing, pastes and input-method text stop at ten
// times the page's character limit (here 5, so 50 UTF-16 units), cut at a character boundary,
// while deleting and replacing a selection go on working.
#include "views/TextInputLimit.h"
#include "views/ControlTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;
using test::ControlHost;

namespace {

const QString kFamily = QStringLiteral("👨‍👩‍👧"); // 8 UTF-16 units, one character

class TextInputLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.build(R"(
Item {
    TextArea { id: area; objectName: "area"; width: 300; height: 200; wrapMode: TextEdit.Wrap }
    TextInputLimit { objectName: "limit"; target: area; characterLimit: 5 }
}
)"));
        area()->forceActiveFocus();
        ASSERT_TRUE(area()->hasActiveFocus());
    }
    QQuickItem* area() const { return host.item("area"); }
    QString text() const { return area()->property("text").toString(); }
    void setText(const QString& text) {
        area()->setProperty("text", text);
        area()->setProperty("cursorPosition", int(text.size()));
    }
    void type(const QString& characters) {
        for (const QChar c : characters)
            QTest::keyClick(&host.window(), c.toLatin1());
    }
    void paste(const QString& clipboard) {
        QGuiApplication::clipboard()->setText(clipboard);
        QTest::keyClick(&host.window(), Qt::Key_V, Qt::ControlModifier);
    }
    void select(int start, int end) {
        QMetaObject::invokeMethod(area(), "select", Q_ARG(int, start), Q_ARG(int, end));
    }

    ControlHost host{{400, 300}};
};

} // namespace

TEST_F(TextInputLimitTest, CutsAtACharacterBoundary) {
    struct Case {
        const char* label;
        QString insertion;
        qsizetype room;
        QString fitted;
    };
    const QString pair = QStringLiteral("😀");          // a surrogate pair
    const QString voiced = QStringLiteral("か\u3099"); // a kana and its combining mark
    const Case cases[] = {
        {"fits", QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {"plain text cut", QStringLiteral("abcdef"), 4, QStringLiteral("abcd")},
        {"no room", QStringLiteral("abc"), 0, QString()},
        {"less than no room", QStringLiteral("abc"), -4, QString()},
        {"surrogate pair not split", QStringLiteral("a") + pair, 2, QStringLiteral("a")},
        {"emoji sequence kept whole or left out", QStringLiteral("ab") + kFamily, 7,
         QStringLiteral("ab")},
        {"combining mark stays with its letter", QStringLiteral("a") + voiced, 2,
         QStringLiteral("a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TextInputLimit::fitting(c.insertion, c.room), c.fitted);
    }
}

TEST_F(TextInputLimitTest, TypingStopsAtTheCapAndEditingGoesOn) {
    EXPECT_EQ(
        test::findNamed(host.root(), QStringLiteral("limit"))->property("maximumLength").toInt(),
        50);
    setText(QString(48, QLatin1Char('x')));
    type(QStringLiteral("abcd"));
    EXPECT_EQ(text(), QString(48, QLatin1Char('x')) + QStringLiteral("ab"));

    // Return is refused too; Backspace deletes, and then one more letter goes in.
    QTest::keyClick(&host.window(), Qt::Key_Return);
    EXPECT_EQ(text().size(), 50);
    QTest::keyClick(&host.window(), Qt::Key_Backspace);
    type(QStringLiteral("z"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("az")));

    // A typed letter may replace a selection of the same length or longer.
    select(0, 3);
    type(QStringLiteral("q"));
    EXPECT_EQ(text().size(), 48);
    EXPECT_TRUE(text().startsWith(QStringLiteral("qxx")));
}

TEST_F(TextInputLimitTest, PastesAreCutToTheRoomLeft) {
    // A paste that fits goes in as the editor itself puts it.
    paste(QStringLiteral("hello"));
    EXPECT_EQ(text(), QStringLiteral("hello"));

    // 10 MB: what fits of it, and the cursor after it.
    const QString big = QString(10 * 1024 * 1024, QLatin1Char('m'));
    paste(big);
    EXPECT_EQ(text(), QStringLiteral("hello") + QString(45, QLatin1Char('m')));
    EXPECT_EQ(area()->property("cursorPosition").toInt(), 50);

    // Over a selection: the selection goes, what fits in its place comes.
    select(0, 5);
    paste(QStringLiteral("0123456789"));
    EXPECT_EQ(text(), QStringLiteral("01234") + QString(45, QLatin1Char('m')));
    EXPECT_EQ(area()->property("cursorPosition").toInt(), 5);

    // A character that does not fit whole is left out.
    setText(QString(44, QLatin1Char('x')));
    paste(QStringLiteral("ab") + kFamily + QStringLiteral("cd"));
    EXPECT_EQ(text(), QString(44, QLatin1Char('x')) + QStringLiteral("ab"));
}

TEST_F(TextInputLimitTest, InputMethodTextIsCutToo) {
    setText(QString(45, QLatin1Char('x')));
    QInputMethodEvent event;
    event.setCommitString(QStringLiteral("日本語の長い入力です"));
    QCoreApplication::sendEvent(area(), &event);
    EXPECT_EQ(text(), QString(45, QLatin1Char('x')) + QStringLiteral("日本語の長"));
}
