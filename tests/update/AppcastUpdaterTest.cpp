/*
 * Tests the appcast parser on hand-built feeds, and the updater against a local HTTP server that
 * gives one fixed answer. Each updater test builds a fresh VirtualScheduler, a defaults file in
 * its own folder and an updater whose shown results are collected. checkOnce() starts a check,
 * then pumps real Qt events and virtual tasks until the check's callback fires. The scheduler
 * drives the updater's timers, so automatic checks are tested by moving the virtual clock rather
 * than by waiting.
 */
#include "update/AppcastUpdater.h"
#include "update/AppcastParser.h"

#include "common/AppInfo.h"
#include "common/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace quillory::test {
namespace {

// Wraps each item body in item tags inside a Sparkle-namespaced RSS channel; the item strings are
// spliced in as raw XML, without escaping.
QByteArray appcast(const QStringList& items) {
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                     "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                     "<channel><title>Quillory</title>";
    for (const auto& item : items)
        xml += "<item>" + item.toUtf8() + "</item>";
    return xml + "</channel></rss>";
}

TEST(AppcastParser, FindsTheNewestVersionAndItsSecureAddress) {
    struct Case {
        QByteArray feed;
        std::optional<QString> version;
        QString url;
    };
    // In the first feed the three versions come from an element, an enclosure attribute and a
    // sparkle:version element. 1.10 must beat 1.9 and 1.2.0, which only a numeric comparison
    // gives, and the expected address is that item's enclosure.
    const Case cases[] = {
        {appcast({"<sparkle:shortVersionString>1.2.0</sparkle:shortVersionString>"
                  "<enclosure url=\"https://dl.example/q-1.2.0.tar.gz\"/>",
                  "<enclosure url=\"https://dl.example/q-1.10.tar.gz\" "
                  "sparkle:shortVersionString=\"1.10\"/>",
                  "<sparkle:version>1.9</sparkle:version><link>https://dl.example/</link>"}),
         QString("1.10"), "https://dl.example/q-1.10.tar.gz"},
        // A plain-http address is not offered to the user.
        {appcast({"<sparkle:version>2.0</sparkle:version>"
                  "<enclosure url=\"http://dl.example/q.tar.gz\"/>"}),
         QString("2.0"), ""},
        {appcast({"<title>no version here</title>"}), std::nullopt, ""},
        {"<rss><channel><item>", std::nullopt, ""},
    };
    // A mismatch in presence ends the whole test at the ASSERT, which keeps *c.version from being
    // read when it is empty.
    for (const auto& c : cases) {
        const auto item = AppcastParser::newestItem(c.feed);
        ASSERT_EQ(item.has_value(), c.version.has_value()) << c.feed.toStdString();
        if (item) {
            EXPECT_EQ(item->version, *c.version);
            EXPECT_EQ(item->downloadUrl.toString(), c.url);
        }
    }
}

TEST(AppcastParser, ComparesVersionsNumerically) {
    // Expected sign of a compared with b. Missing parts count as zero (1.0 equals 1.0.0), a
    // release sorts above its pre-release, and alpha sorts below beta.
    const std::tuple<QString, QString, int> cases[] = {
        {"1.10", "1.9", 1},  {"1.0", "1.0.0", 0},    {"0.1.0", "1.0.0", -1},
        {"2", "1.99.99", 1}, {"1.0", "1.0-beta", 1}, {"1.0-alpha", "1.0-beta", -1},
    };
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ(AppcastParser::compareVersions(a, b), expected)
            << a.toStdString() << " vs " << b.toStdString();
}

// Answers every request on 127.0.0.1 with one fixed HTTP response.
class OneAnswerServer {
public:
    // Port 0 lets the system pick a free port, which url() reads back from the listening server.
    explicit OneAnswerServer(QByteArray body, int status = 200) {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this, body, status] {
            QTcpSocket* socket = server.nextPendingConnection();
            // The reply waits for the first bytes of the request, and readAll() drops them
            // unparsed, so every path and method gets the same answer.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, body, status] {
                socket->readAll();
                // Content-Length matches the body and the connection closes after it, so the
                // client reads exactly one response carrying the given status code.
                socket->write("HTTP/1.1 " + QByteArray::number(status) +
                              " X\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body);
                socket->disconnectFromHost();
            });
            // Counted per connection, so a test can check how many fetches the updater actually
            // made.
            ++requests;
        });
    }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
    }
    QTcpServer server;
    int requests = 0;
};

struct UpdaterFixture {
    VirtualScheduler scheduler;
    // Each fixture keeps its preferences in a file of its own, so cases do not see each other's
    // settings.
    UserDefaults defaults{TestEnvironment::makeFolder("updater") + "/defaults.json"};
    // Results the updater hands to its display callback, the third constructor argument; only
    // these count as shown to the user.
    std::vector<UpdateCheckResult> shown;

    std::unique_ptr<AppcastUpdater> make(std::optional<QUrl> feed) {
        return std::make_unique<AppcastUpdater>(
            feed, defaults, [this](const UpdateCheckResult& r) { shown.push_back(r); });
    }
    UpdateCheckResult checkOnce(AppcastUpdater& updater) {
        std::optional<UpdateCheckResult> result;
        updater.check([&](const UpdateCheckResult& r) { result = r; });
        // runUntil pumps Qt's event loop too, which the network reply needs. On the 10 s real
        // timeout the EXPECT fails the test, and a default result lets the caller go on.
        EXPECT_TRUE(scheduler.runUntil([&] { return result.has_value(); }));
        return result.value_or(UpdateCheckResult{});
    }
};

TEST(AppcastUpdater, ReportsNewerSameOrFailed) {
    struct Case {
        QByteArray body;
        int status;
        UpdateCheckResult::Kind kind;
    };
    // 999.0 is newer than the app, a feed naming the app's own version gives UpToDate, and a 404
    // and a truncated feed both count as failures.
    const Case cases[] = {
        {appcast({"<sparkle:version>999.0</sparkle:version>"
                  "<enclosure url=\"https://dl.example/q.tar.gz\"/>"}),
         200, UpdateCheckResult::Kind::UpdateAvailable},
        {appcast({"<sparkle:version>" + AppInfo::version() + "</sparkle:version>"}), 200,
         UpdateCheckResult::Kind::UpToDate},
        {"not found", 404, UpdateCheckResult::Kind::Failed},
        {"<rss><channel>", 200, UpdateCheckResult::Kind::Failed},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, so each has its own scheduler, defaults and server port.
        UpdaterFixture f;
        OneAnswerServer server(c.body, c.status);
        auto updater = f.make(server.url());
        const auto result = f.checkOnce(*updater);
        EXPECT_EQ(result.kind, c.kind) << result.message().toStdString();
        // Every kind carries a message, so none of these outcomes reaches the user blank.
        EXPECT_FALSE(result.message().isEmpty());
    }
}

// An insecure remote feed counts as none; a check without a feed tells the user, in words of
// theirs, that this build has nowhere to look.
TEST(AppcastUpdater, RefusesAnInsecureRemoteFeedAndTellsWhenThereIsNone) {
    // Both an http feed and no feed at all must leave feedUrl() empty and checking disabled.
    for (const std::optional<QUrl>& feed :
         {std::optional<QUrl>(QUrl("http://updates.example/appcast.xml")), std::optional<QUrl>()}) {
        UpdaterFixture f;
        auto updater = f.make(feed);
        EXPECT_FALSE(updater->feedUrl().has_value());
        EXPECT_FALSE(updater->canCheckForUpdates());
        std::vector<UpdateCheckResult> finished;
        // Without a feed the answer comes at once, inside checkForUpdates(), so the sizes are
        // checked with no scheduler run in between.
        updater->checkForUpdates([&](const UpdateCheckResult& r) { finished.push_back(r); });
        ASSERT_EQ(f.shown.size(), 1u);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].kind, UpdateCheckResult::Kind::Failed);
        EXPECT_EQ(f.shown[0].kind, UpdateCheckResult::Kind::Failed);
        // The user is shown the fixed text for a build that has no feed configured.
        EXPECT_EQ(f.shown[0].message(),
                  QStringLiteral("アップデートを確認できませんでした: "
                                 "このビルドではアップデートの確認先が設定されていません"));
    }
}

// A check asked for while another fetch runs hears that fetch's answer instead of none.
TEST(AppcastUpdater, ACheckDuringARunningFetchGetsItsAnswer) {
    UpdaterFixture f;
    OneAnswerServer server(appcast({"<sparkle:version>0.0.1</sparkle:version>"}));
    auto updater = f.make(server.url());
    std::vector<UpdateCheckResult::Kind> answers;
    // check() and checkForUpdates() both start before any event runs, so the second finds the
    // first fetch in flight.
    updater->check([&](const UpdateCheckResult& r) { answers.push_back(r.kind); });
    updater->checkForUpdates([&](const UpdateCheckResult& r) { answers.push_back(r.kind); });
    ASSERT_TRUE(f.scheduler.runUntil([&] { return answers.size() == 2; }));
    // One request shows the second check joined the running fetch instead of starting its own.
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(answers[0], UpdateCheckResult::Kind::UpToDate);
    EXPECT_EQ(answers[1], UpdateCheckResult::Kind::UpToDate);
    EXPECT_EQ(f.shown.size(), 1u); // the user-initiated one reports
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST(AppcastUpdater, PreferencesPersistAndAutomaticChecksOnlyTellOfNewVersions) {
    UpdaterFixture f;
    OneAnswerServer upToDate(appcast({"<sparkle:version>0.0.1</sparkle:version>"}));
    auto updater = f.make(upToDate.url());
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyDownloadsUpdates(true);
    // A second updater built on the same defaults reads the download flag back, so the value is
    // kept in the defaults, not in the object.
    EXPECT_TRUE(f.make(std::nullopt)->automaticallyDownloadsUpdates());

    // The interval is in seconds: 86400 is one day.
    updater->setUpdateCheckInterval(86400);
    updater->start();
    // The test expects the first automatic check within 61 virtual seconds of start(); the fetch
    // is real network traffic, so runUntil waits for it in real time.
    f.scheduler.advanceSeconds(61);
    ASSERT_TRUE(f.scheduler.runUntil([&] { return upToDate.requests == 1; }));
    // Waits for the fetch to end so the check below sees its outcome; an up-to-date answer from an
    // automatic check shows nothing.
    f.scheduler.runUntil([&] { return updater->canCheckForUpdates(); });
    EXPECT_TRUE(f.shown.empty()); // nothing to tell

    // Off: no further automatic check.
    updater->setAutomaticallyChecksForUpdates(false);
    // Two virtual days would cover two more daily checks had automatic checking stayed on.
    f.scheduler.advanceSeconds(2 * 86400);
    EXPECT_EQ(upToDate.requests, 1);
}

} // namespace
} // namespace quillory::test
