// The road from a build to a running program, as run.sh takes it after building: the shared
// scripts find the program of a build folder, install the desktop entry that points at it and
// start it. Here they run against this test build, on the private display (stock openbox, a tray)
// and sound server: the process they start must be this build's program, with its tray icon and
// every default shortcut taken from the window manager's desktop.
#include "e2e/ProgramProcess.h"
#include "models/AppSettings.h"
#include "models/HotkeyKeyTable.h"
#include "platform/X11KeyMapping.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "support/XTestKeyboard.h"
#include <X11/Xutil.h>

using namespace quillory;

namespace {

const QString kScripts = QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/");
const QString kBuild = QStringLiteral(QUILLORY_BUILD_DIR);

QString programPath() {
    return QFileInfo(QStringLiteral(QUILLORY_PROGRAM_PATH)).canonicalFilePath();
}

struct Outcome {
    int status = -1; // -1: did not end normally
    QString out;
    QString err;
};

// A home of its own for the scripts and the program, so nothing lands in the developer's.
class Home {
public:
    explicit Home(const QString& name)
        : root_(test::TestEnvironment::makeFolder(name)) {
        env_ = QProcessEnvironment::systemEnvironment();
        for (const char* folder : {"home", "config", "data", "cache", "runtime", "tmp"})
            QDir(root_).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(root_ + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_.insert(QStringLiteral("HOME"), root_ + QStringLiteral("/home"));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + QStringLiteral("/config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), root_ + QStringLiteral("/data"));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), root_ + QStringLiteral("/cache"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + QStringLiteral("/runtime"));
        env_.insert(QStringLiteral("TMPDIR"), root_ + QStringLiteral("/tmp"));
    }

    const QProcessEnvironment& env() const { return env_; }
    QString path(const QString& relative) const { return root_ + u'/' + relative; }
    QString desktopEntry() const {
        return path(QStringLiteral("data/applications/quillory.desktop"));
    }

    Outcome run(const QString& script, const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(env_);
        process.start(kScripts + script, arguments);
        Outcome outcome;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return outcome;
        }
        if (process.exitStatus() == QProcess::NormalExit)
            outcome.status = process.exitCode();
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

private:
    QString root_;
    QProcessEnvironment env_;
};

// The program's windows that are embedded in the tray: trayer's window tree, searched for a window
// of the program's class.
bool trayHoldsIconOf(Display* display, const char* className) {
    std::function<bool(Window, bool)> search = [&](Window window, bool insideTray) -> bool {
        XClassHint hint{};
        bool isTray = insideTray;
        bool found = false;
        if (XGetClassHint(display, window, &hint)) {
            const QString name = QString::fromLatin1(hint.res_name).toLower();
            const QString cls = QString::fromLatin1(hint.res_class).toLower();
            isTray = isTray || name == QStringLiteral("trayer") || cls == QStringLiteral("trayer");
            found =
                insideTray && (name == QLatin1String(className) || cls == QLatin1String(className));
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (found)
            return true;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return false;
        for (unsigned int i = 0; i < count && !found; ++i)
            found = search(children[i], isTray);
        if (children)
            XFree(children);
        return found;
    };
    return search(DefaultRootWindow(display), false);
}

// True when another client of the display holds the combination: the server refuses it to us.
bool heldByAnotherClient(test::XTestKeyboard& keyboard, std::uint32_t keyCode,
                         std::uint64_t modifiers) {
    const auto key = HotkeyKeyTable::key(keyCode);
    if (!key)
        return false;
    const KeySym keysym = X11KeyMapping::keysym(*key);
    const unsigned int mask = X11KeyMapping::modifierMask(modifiers);
    if (keyboard.grab(keysym, mask)) {
        keyboard.ungrab(keysym, mask);
        return false;
    }
    return true;
}

// A tray for the display, ended with the test.
struct Tray {
    QProcess process;
    Tray() {
        process.start(QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"),
                       QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("28"),
                       QStringLiteral("--SetDockType"), QStringLiteral("true")});
    }
    ~Tray() {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace

TEST(StartProgram, TheLocatorNamesThisBuildsProgramAndRefusesAFolderWithout) {
    const Home home(QStringLiteral("locate"));
    const Outcome found = home.run(QStringLiteral("locate-program.sh"), {kBuild});
    EXPECT_EQ(found.status, 0) << found.err.toStdString();
    EXPECT_EQ(found.out.trimmed(), programPath());

    const Outcome empty =
        home.run(QStringLiteral("locate-program.sh"), {home.path(QStringLiteral("tmp"))});
    EXPECT_NE(empty.status, 0);
    EXPECT_TRUE(empty.out.isEmpty());
    EXPECT_FALSE(empty.err.isEmpty());
}

TEST(StartProgram, NoProgramMeansNoDesktopEntryAndNoStart) {
    const Home home(QStringLiteral("missing"));
    const Outcome start =
        home.run(QStringLiteral("start-program.sh"), {home.path(QStringLiteral("tmp"))});
    EXPECT_NE(start.status, 0);
    EXPECT_FALSE(QFile::exists(home.desktopEntry()));

    // The installer itself checks what it is given: nothing there, or a file that cannot run.
    const Outcome nothing = home.run(QStringLiteral("install-desktop-entry.sh"),
                                     {home.path(QStringLiteral("tmp/quillory"))});
    EXPECT_NE(nothing.status, 0);
    QFile plain(home.path(QStringLiteral("tmp/plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Outcome notExecutable =
        home.run(QStringLiteral("install-desktop-entry.sh"), {plain.fileName()});
    EXPECT_NE(notExecutable.status, 0);
    EXPECT_FALSE(QFile::exists(home.desktopEntry()));
}

TEST(StartProgram, StartsThisBuildsProgramWithItsTrayIconAndEveryDefaultShortcut) {
    Tray tray;
    ASSERT_TRUE(tray.process.waitForStarted(10000));
    test::XTestKeyboard keyboard;
    ASSERT_NE(keyboard.display(), nullptr);
    // The window manager is openbox as shipped: it keeps Alt+Space for its window menu.
    ASSERT_TRUE(heldByAnotherClient(keyboard, 49, 0x80000));

    const Home home(QStringLiteral("start"));
    // Judged at its end: status 0 from the SIGTERM below, no sanitizer report.
    test::ProgramProcess program(kScripts + QStringLiteral("start-program.sh"), {kBuild},
                                 home.env());
    const QString exe = QStringLiteral("/proc/%1/exe").arg(program.processId());
    QString log;
    auto output = [&] {
        log = program.output();
        return log.toStdString();
    };

    // The script replaces itself with the program: the process becomes this build's program.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !program.isRunning() || QFileInfo(exe).symLinkTarget() == programPath(); },
        60000));
    ASSERT_TRUE(program.isRunning()) << output();

    QFile entry(home.desktopEntry());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entry.readAll())
                    .contains(QStringLiteral("\nExec=\"%1\"\n").arg(programPath())));

    const AppSettings& d = AppSettings::defaults();
    const struct {
        const char* name;
        std::uint32_t key;
        std::uint64_t modifiers;
    } shortcuts[] = {
        {"push-to-talk", d.hotkeyKeyRaw, d.hotkeyModifiersRaw},
        {"hands-free", d.handsFreeHotkeyKeyRaw, d.handsFreeHotkeyModifiersRaw},
        {"paste last", d.lastTranscriptionHotkeyKeyRaw, d.lastTranscriptionHotkeyModifiersRaw},
    };
    // A probe takes the combination for a moment, and a grab the program tried in that moment
    // would be refused as held by another program: probe only once the program has told how each
    // of its three grabs went.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output();
            return log.count(QStringLiteral("ホットキーを登録しました")) +
                       log.count(QStringLiteral("使用中のため登録できません")) >=
                   3;
        },
        60000))
        << output();
    for (const auto& shortcut : shortcuts) {
        EXPECT_TRUE(heldByAnotherClient(keyboard, shortcut.key, shortcut.modifiers))
            << shortcut.name << " was not taken\n"
            << output();
    }
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return trayHoldsIconOf(keyboard.display(), "quillory"); }, 60000))
        << "no icon in the tray\n"
        << output();

    // The end of the session quits it cleanly: within the judge's bounds, by itself, with status 0.
    EXPECT_EQ(program.terminate(), 0) << output();
}

// A named pipe at the session's autostart entry, with login start on as it is by default: the
// program starts all the same, tells why it set the pipe aside, takes its shortcuts, and the end
// of the session ends it in order.
TEST(StartProgram, APipeAtTheAutostartEntryHoldsUpNoStart) {
    const Home home(QStringLiteral("autostart-pipe"));
    const QString entry = home.path(QStringLiteral("config/autostart/quillory.desktop"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    ASSERT_EQ(mkfifo(QFile::encodeName(entry).constData(), 0600), 0);

    test::ProgramProcess program(QStringLiteral(QUILLORY_PROGRAM_PATH), {}, home.env());
    QString log;
    auto output = [&] {
        log = program.output();
        return log.toStdString();
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            output();
            return log.count(QStringLiteral("ホットキーを登録しました")) +
                           log.count(QStringLiteral("使用中のため登録できません")) >=
                       3 ||
                   !program.isRunning();
        },
        60000))
        << output();
    EXPECT_EQ(log.count(QStringLiteral("通常のファイルではありません")), 1) << output();
    EXPECT_TRUE(QFileInfo(entry).isFile()) << "the entry is written in the pipe's place";

    EXPECT_EQ(program.terminate(), 0) << output();
}
