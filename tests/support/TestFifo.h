#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillory::test {

// A named pipe made for a test. Code that opens one for reading without O_NONBLOCK waits in
// open() until a writer comes, for good when none does: release() is that writer, so a test of
// such code ends with a failure instead of hanging. It releases once more when it goes.
class TestFifo {
public:
    explicit TestFifo(QString path)
        : path_(std::move(path))
        , created_(mkfifo(QFile::encodeName(path_).constData(), 0600) == 0) {}
    ~TestFifo() { release(); }
    TestFifo(const TestFifo&) = delete;
    TestFifo& operator=(const TestFifo&) = delete;

    bool created() const { return created_; }
    const QString& path() const { return path_; }
    // Whether a pipe still lies at the path.
    bool stillThere() const {
        struct stat info {};
        return lstat(QFile::encodeName(path_).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    // Lets a reader waiting in open() go on, to find the pipe empty and closed; false when none
    // waits.
    bool release() const {
        if (!stillThere())
            return false;
        const int fd =
            open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

    // Runs `call` on a thread of its own; true when it returns within `limit` by itself. A call
    // still waiting then is released until it returns, and the answer is false.
    bool returnsUnaided(const std::function<void()>& call,
                        std::chrono::seconds limit = std::chrono::seconds(10)) const {
        std::promise<void> done;
        std::future<void> returned = done.get_future();
        std::thread caller([&] {
            call();
            done.set_value();
        });
        const bool unaided = returned.wait_for(limit) == std::future_status::ready;
        while (returned.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            release();
        caller.join();
        return unaided;
    }

private:
    QString path_;
    bool created_;
};

// For code that must run on the current thread (the main thread's start, say): from a thread of
// its own, releases `fifo` again and again once `limit` has passed, until finished(). A reader
// here that waits on the pipe then fails the test instead of holding it up.
class ReleaseLater {
public:
    explicit ReleaseLater(const TestFifo& fifo,
                          std::chrono::seconds limit = std::chrono::seconds(20))
        : thread_([this, &fifo, limit] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, limit, [this] { return done_; }))
                return;
            while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; }))
                released_ = fifo.release() || released_;
        }) {}
    ~ReleaseLater() { finished(); }
    ReleaseLater(const ReleaseLater&) = delete;
    ReleaseLater& operator=(const ReleaseLater&) = delete;

    // Whether a reader had to be let go.
    bool finished() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return released_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool released_ = false;
    std::thread thread_;
};

} // namespace quillory::test
