// What a start does with the stored settings: the session's autostart entry brought in line with
// the login-start switch (or left alone where the stored settings cannot tell it), and the other
// stored settings applied without being logged as changed. The real program around it (headless).
#include "app/ApplicationFixture.h"
#include "app/QuilloryApplication.h"
#include "models/SettingsManager.h"
#include "platform/XdgAutostartEntry.h"
#include "support/FakeAutostartEntry.h"
#include "support/LogCapture.h"
#include "support/TestFifo.h"
#include "support/VirtualScheduler.h"
#include "views/FloatingPillWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace quillory;

namespace {

using QuilloryApplicationTest = test::ApplicationFixture;

} // namespace

// The stored switch is the truth: the session's autostart entry is brought in line with it at
// start-up and follows every change.
TEST_F(QuilloryApplicationTest, AutostartEntryFollowsTheStoredSwitchFromStartUp) {
    const QString path =
        XdgAutostartEntry::defaultConfigHome() + QStringLiteral("/autostart/quillory.desktop");
    ASSERT_TRUE(XdgAutostartEntry::forCurrentUser().setEnabled(true));
    ASSERT_TRUE(QFileInfo::exists(path));

    launch([](AppSettings& s) { s.launchAtLogin = false; });
    EXPECT_FALSE(QFileInfo::exists(path));

    change([](AppSettings& s) { s.launchAtLogin = true; });
    ASSERT_TRUE(QFileInfo::exists(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        "\nExec=" +
        XdgAutostartEntry::execArgument(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));

    change([](AppSettings& s) { s.launchAtLogin = false; });
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A pipe at the session's autostart entry with login start on: the start does not wait on it. It
// sets the pipe aside with one log line, writes the entry in its place and goes on to register
// every shortcut.
TEST_F(QuilloryApplicationTest, APipeAtTheAutostartEntryHoldsUpNothingOfTheStart) {
    const QString folder = XdgAutostartEntry::defaultConfigHome() + QStringLiteral("/autostart");
    const QString path = folder + QStringLiteral("/quillory.desktop");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::remove(path);
    test::TestFifo pipe(path);
    ASSERT_TRUE(pipe.created());

    test::ReleaseLater release(pipe);
    launch([](AppSettings& s) { s.launchAtLogin = true; });
    EXPECT_FALSE(release.finished()) << "the start waited on the pipe";

    EXPECT_EQ(hotkeys.live().size(), 3u);
    for (const auto& combination : hotkeys.live())
        EXPECT_TRUE(hotkeys.isActive(combination));
    EXPECT_TRUE(QFileInfo(path).isFile());
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains(
        "\nExec=" +
        XdgAutostartEntry::execArgument(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));
    EXPECT_EQ(logs.lines().filter(QStringLiteral("通常のファイルではありません")).size(), 1)
        << logs.lines().join('\n').toStdString();
    const QStringList aside = QDir(folder).entryList(
        {QStringLiteral("quillory.desktop.unreadable-*")}, QDir::AllEntries | QDir::System);
    EXPECT_EQ(aside.size(), 1);
    for (const QString& name : aside)
        QFile::remove(folder + QLatin1Char('/') + name);
}

// Stored settings that cannot tell the login start (here its key is damaged) leave the session's
// autostart entry as it is, even one that starts another copy of the program, and the switch
// follows it; the rest of the record is kept.
class QuilloryApplicationUnreadableLoginStartTest : public QuilloryApplicationTest,
                                                    public testing::WithParamInterface<bool> {};

TEST_P(QuilloryApplicationUnreadableLoginStartTest, AutostartEntryIsLeftAsItIs) {
    const bool present = GetParam();
    const QString path =
        XdgAutostartEntry::defaultConfigHome() + QStringLiteral("/autostart/quillory.desktop");
    ASSERT_TRUE(XdgAutostartEntry(XdgAutostartEntry::defaultConfigHome(),
                                  QStringLiteral("/opt/elsewhere/quillory"))
                    .setEnabled(present));
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const QByteArray before = contents();
    AppSettings stored = AppSettings::defaults();
    stored.launchAtLogin = false;
    stored.demoMode = true;
    UserDefaults::standard().setData(QString::fromLatin1(SettingsManager::settingsKey),
                                     stored.encode().replace("launchAtLogin", "launch\xffLogin"));

    create();
    application->start();
    sched.runPending();
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(application->settingsManager().settings().launchAtLogin, present);
    EXPECT_TRUE(application->settingsManager().settings().demoMode);
}

INSTANTIATE_TEST_SUITE_P(Entry, QuilloryApplicationUnreadableLoginStartTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Missing"; });

// A damaged user-defaults file, or a login start stored as null, cannot tell the login start:
// at the first start and at the next one, after that start has written the file again, the
// switch follows the session's entry and the entry is left as it is (never created, never
// rewritten). The damaged file is kept aside as it was, and what could be read of it stays.
struct DamagedDefaults {
    const char* name;
    // The file as damaged, from one that holds the settings record `stored`.
    std::function<QByteArray(const QByteArray& intact)> damage;
    bool keptAside;
    bool demoModeKept;
};

void PrintTo(const DamagedDefaults& c, std::ostream* os) {
    *os << c.name;
}

class QuilloryApplicationDamagedDefaultsTest : public QuilloryApplicationTest,
                                               public testing::WithParamInterface<DamagedDefaults> {
protected:
    QString defaultsPath() const { return UserDefaults::standard().filePath(); }
    QStringList keptAside() const {
        const QFileInfo file(defaultsPath());
        return file.dir().entryList({file.fileName() + QStringLiteral(".unreadable-*")},
                                    QDir::Files);
    }
    void removeKeptAside() {
        for (const QString& name : keptAside())
            QFile::remove(QFileInfo(defaultsPath()).dir().filePath(name));
    }
    // The user-defaults file as a start of the program finds it, the settings record holding the
    // login start opposite to the session's and the demo mode on.
    void store(const QByteArray& bytes) {
        removeKeptAside();
        QFile::remove(defaultsPath());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(defaultsPath()).path()));
        QFile file(defaultsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray intactFile(bool launchAtLogin) {
        const QString path = test::TestEnvironment::makeFolder("intact") + "/defaults.json";
        AppSettings stored = AppSettings::defaults();
        stored.launchAtLogin = launchAtLogin;
        stored.demoMode = true;
        UserDefaults defaults(path);
        defaults.setBool(QStringLiteral("hasSeenReplacementOnboarding"), true);
        defaults.setData(QString::fromLatin1(SettingsManager::settingsKey), stored.encode());
        defaults.setBool(QStringLiteral("quillory.updates.automaticChecks"), true);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // One start of the program and its end, as a new process would see the files; `running` is
    // called before the end.
    void startAndEnd(std::unique_ptr<AutostartEntry> autostart, bool entry,
                     const std::function<void()>& running = {}) {
        UserDefaults::standard().reload();
        create(std::move(autostart));
        application->start();
        sched.runPending();
        EXPECT_EQ(application->settingsManager().settings().launchAtLogin, entry);
        EXPECT_EQ(application->settingsManager().settings().demoMode, GetParam().demoModeKept);
        if (running)
            running();
        application->shutdown();
        application.reset();
        sched.runPending();
    }
    void TearDown() override {
        QuilloryApplicationTest::TearDown();
        removeKeptAside();
        QFile::remove(defaultsPath());
        UserDefaults::standard().reload();
    }
};

TEST_P(QuilloryApplicationDamagedDefaultsTest, TwoStartsLeaveTheAutostartEntryAlone) {
    const DamagedDefaults& c = GetParam();
    const QString entryPath =
        XdgAutostartEntry::defaultConfigHome() + QStringLiteral("/autostart/quillory.desktop");
    const auto entryText = [&] {
        QFile file(entryPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    for (const bool entry : {false, true}) {
        SCOPED_TRACE(entry ? "entry present" : "entry missing");
        const QByteArray damaged = c.damage(intactFile(!entry));

        // The session's own entry, as the user edited it.
        ASSERT_TRUE(XdgAutostartEntry(XdgAutostartEntry::defaultConfigHome(),
                                      QStringLiteral("/opt/edited/quillory --quiet"))
                        .setEnabled(entry));
        const QByteArray before = entryText();
        store(damaged);
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run);
            startAndEnd(nullptr, entry);
            EXPECT_EQ(entryText(), before);
        }
        const QStringList aside = keptAside();
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0);
        if (c.keptAside) {
            QFile file(QFileInfo(defaultsPath()).dir().filePath(aside[0]));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), damaged);
        }

        // Nothing asks the entry to change, not even to be written as it is.
        store(damaged);
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run);
            auto fake = std::make_unique<FakeAutostartEntry>();
            fake->enabled = entry;
            FakeAutostartEntry* session = fake.get();
            startAndEnd(std::move(fake), entry,
                        [&] { EXPECT_EQ(session->requests, std::vector<bool>{}); });
        }
    }
}

// A file cut inside the settings record, ahead of the login start: the record's value is a
// base64 text of the record's JSON, whose fields come in key order.
QByteArray cutInsideTheSettingsRecord(const QByteArray& intact) {
    const qsizetype value = intact.indexOf("\"value\": \"", intact.indexOf("quillory.settings"));
    const QByteArray encoded = intact.mid(value + 10, intact.indexOf('"', value + 10) - value - 10);
    const qsizetype loginStart = QByteArray::fromBase64(encoded).indexOf("\"launchAtLogin\"");
    return intact.left(value + 10 + loginStart * 4 / 3);
}

const DamagedDefaults damagedDefaults[] = {
    {"Garbage", [](const QByteArray&) { return QByteArray("\x7f\x13 not json \xff\xfe{"); }, true,
     false},
    {"CutInsideTheSettingsRecord", cutInsideTheSettingsRecord, true, true},
    {"NotAnObject", [](const QByteArray& intact) { return "[" + intact + "]"; }, true, false},
    {"LoginStartNull",
     [](const QByteArray& intact) {
         QJsonObject file = QJsonDocument::fromJson(intact).object();
         const QString key = QString::fromLatin1(SettingsManager::settingsKey);
         QJsonObject entry = file.value(key).toObject();
         QJsonObject record =
             QJsonDocument::fromJson(
                 QByteArray::fromBase64(entry.value("value").toString().toLatin1()))
                 .object();
         record.insert("launchAtLogin", QJsonValue::Null);
         entry.insert(
             "value",
             QString::fromLatin1(QJsonDocument(record).toJson(QJsonDocument::Compact).toBase64()));
         file.insert(key, entry);
         return QJsonDocument(file).toJson();
     },
     false, true},
};

INSTANTIATE_TEST_SUITE_P(Defaults, QuilloryApplicationDamagedDefaultsTest,
                         testing::ValuesIn(damagedDefaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A start changes no setting, so it logs none as changed; the pill still starts in the stored
// demo mode, and a real change is logged and applied.
TEST_F(QuilloryApplicationTest, AStartLogsNoSettingAsChangedAndAppliesTheStoredDemoMode) {
    launch([](AppSettings& s) { s.demoMode = true; });
    const auto changes = [this] {
        return logs.messages(QStringLiteral("Settings")).filter(QStringLiteral("が変更されました"));
    };
    EXPECT_TRUE(pill().demoMode());
    EXPECT_EQ(changes(), QStringList());
    change([](AppSettings& s) { s.demoMode = false; });
    EXPECT_FALSE(pill().demoMode());
    EXPECT_EQ(changes(), QStringList{QStringLiteral("デモモード設定が変更されました: false")});
}
