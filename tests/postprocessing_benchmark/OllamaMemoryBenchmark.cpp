// Resident memory that answers of a misbehaving language-model server can take from the program.
// A stand-in server on loopback (in this process, sending only a little ahead of what the client
// takes) answers each request without end or with one line of 50 MB; the client must drop the
// exchange as soon as a cap is passed. For each answer the program prints the resident memory
// before, the peak while it ran, what stayed afterwards (as the program leaves it, and once the
// allocator has returned its free pages), how long the exchange took and how much the server
// managed to send.
//
// Goal: peak and afterwards within a few MB of before, and the exchange over in well under the
// 15 s time limit (it must end at a cap, not at the time-out).
//
// Usage: ollama_memory_benchmark (no arguments). Build without sanitizers: their allocator keeps
// freed memory aside and hides what the program gives back.

#include "common/Logger.h"
#include "managers/OllamaClient.h"
#include "postprocessing/FakeOllamaServer.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace quillory;
using quillory::test::FakeOllamaServer;
using Reply = FakeOllamaServer::Reply;

using quillory::test::resetPeak;
using quillory::test::statusMegabytes;

namespace {

// Runs the event loop until `done` is set (or a minute has passed).
void runUntil(const bool& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Scenario {
    const char* name;
    bool streamed;
    Reply reply;
};

Reply chunked(Reply reply) {
    reply.chunked = true;
    return reply;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Logger::setSinks({});
    FakeOllamaServer server;
    OllamaClient client(server.baseURL());

    const QByteArray block(64 * 1024, 'x');
    const QByteArray opening = R"({"response":")";
    const qint64 fiftyMegabytes = 50 * 1024 * 1024 / block.size();
    const QByteArray shortLine = QByteArray(R"({"response":"x","done":false})") + '\n';
    const Scenario scenarios[] = {
        {"whole answer, endless, chunked", false, chunked(Reply().send(opening).repeat(block))},
        {"whole answer, endless, unframed", false, Reply().send(opening).repeat(block)},
        {"whole answer, endless, small chunks", false,
         chunked(Reply().send(opening).repeat(QByteArray(16, 'x')))},
        {"whole answer, endless, one chunk a line", false,
         chunked(Reply().send(opening).repeat(shortLine))},
        {"whole answer, one 50 MB line", false,
         Reply().send(opening).repeat(block, fiftyMegabytes).send("\",\"done\":true}")},
        {"streamed, one 50 MB line without line feed", true,
         chunked(Reply().send(opening).repeat(block, fiftyMegabytes))},
        {"streamed, endless short lines", true, chunked(Reply().repeat(shortLine))},
    };

    std::printf("%-46s %9s %10s %10s %10s %10s\n", "answer", "time ms", "peak +MB", "after +MB",
                "trimmed", "sent MB");
    for (const auto& scenario : scenarios) {
        const Reply reply = scenario.reply;
        server.setHandler([reply](const FakeOllamaServer::Request&) { return reply; });
        malloc_trim(0);
        const double before = statusMegabytes("VmRSS");
        const qint64 sentBefore = server.bytesSent();
        resetPeak();

        QElapsedTimer timer;
        timer.start();
        bool done = false;
        std::shared_ptr<OllamaTextStream> stream;
        if (scenario.streamed) {
            stream = client.processTextStreaming(QStringLiteral("えーと"), QStringLiteral("整形"),
                                                 QStringLiteral("gemma2:2b"));
            stream->consume([](const QString&) {}, [&](std::exception_ptr) { done = true; });
        } else {
            client.processText(QStringLiteral("えーと"), QStringLiteral("整形"),
                               QStringLiteral("gemma2:2b"),
                               [&](std::optional<QString>) { done = true; });
        }
        runUntil(done);
        const qint64 elapsed = timer.elapsed();
        server.waitForQuiet();
        stream.reset();
        QCoreApplication::processEvents();
        const double peak = statusMegabytes("VmHWM");
        // What stays as the program would leave it, and what the allocator still holds on to.
        const double after = statusMegabytes("VmRSS");
        malloc_trim(0);
        const double trimmed = statusMegabytes("VmRSS");
        std::printf("%-46s %9lld %10.1f %10.1f %10.1f %10.1f%s\n", scenario.name,
                    static_cast<long long>(elapsed), peak - before, after - before,
                    trimmed - before,
                    static_cast<double>(server.bytesSent() - sentBefore) / (1024.0 * 1024.0),
                    done ? "" : "  (no end within a minute)");
        std::fflush(stdout);
    }
    return 0;
}
