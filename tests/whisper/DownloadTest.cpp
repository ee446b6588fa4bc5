/*
 * Tests the model downloader against a local Python HTTP server that each test starts in a forked
 * process. Each fixture writes a small generated model and a 100000-byte non-model file into a
 * served folder, starts the server on that folder, and downloads into a separate cache folder. The
 * tests cover verified and redirected downloads with progress, the modes of the folders a download
 * creates, failures and cancellations that leave no file `WhisperEngine::modelFileIn` would pick,
 * concurrent downloads to one destination, and the sweep of abandoned temporary files. The
 * server's port comes from its first line of output, and the server stops when the test closes the
 * pipe to its input.
 */
#include "TestFiles.h"
#include "tools/ModelWriter.h"
#include "whisper/Error.h"
#include "whisper/LoadCancelled.h"
#include "whisper/ModelDownloader.h"
#include "whisper/WhisperEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace whisper {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// The Python test server on 127.0.0.1, serving the files of a folder.
class LocalServer {
public:
    // Forks a child that runs the server script with `root` as its argument, then reads the
    // child's first output line as the port. If `execl` fails, the child exits with 127 and prints
    // nothing, so `read` sees end of file, `line` stays empty, `atoi` gives 0 and the constructor
    // throws.
    explicit LocalServer(const std::string& root) {
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            // The child's stdin becomes the read end of `in` and its stdout the write end of
            // `out`. The child closes its copy of `in[1]`, so the parent's descriptor is the only
            // writer left and closing it reaches the server as end of input.
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const std::string script = std::string(WHISPER_TEST_SCRIPTS) + "/http_server.py";
            execl(WHISPER_PYTHON, WHISPER_PYTHON, script.c_str(), root.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent closes the child's ends. If `out[1]` stayed open here, the read below could
        // never see end of file after the child died.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::string line;
        char c;
        // Reads one byte at a time and stops at the newline or at end of file, so nothing after
        // the port line is consumed.
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) {
            throw std::runtime_error("test server did not start");
        }
    }
    ~LocalServer() {
        close(stdin_); // the server stops when its input closes
        int status = 0;
        // Blocks until the server has exited and reaps it, so each test's server is gone before
        // the next test starts its own.
        waitpid(pid_, &status, 0);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

// Waits until `done` holds, at most 20 s; true when it does.
bool waitFor(const std::function<bool()>& done) {
    // A steady clock is used so that changes to the wall clock do not move the deadline; `done` is
    // polled every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class WhisperDownload : public ::testing::Test {
protected:
    // The server starts last, so both served files exist before it can receive any request.
    // `garbage.bin` is the payload for the "not a model" failure case.
    void SetUp() override {
        tools::ModelWriter writer;
        writer.hparams = tools::ModelWriter::tinyTest(32, 2, 1);
        model_ = served_.file("ggml-tiny.bin");
        writer.write(test::vocabularyFile(), model_);
        test::writeBytes(served_.file("garbage.bin"), std::vector<char>(100000, 'g'));
        server_ = std::make_unique<LocalServer>(served_.path().string());
    }

    // Files left in a folder (none when the download left nothing behind).
    static std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // The `error_code` overloads turn a missing folder into an empty list instead of an
        // exception. The failure tests rely on this when a download never created its folder.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        return names;
    }

    TempFolder served_;
    TempFolder cache_;
    std::string model_;
    std::unique_ptr<LocalServer> server_;
};

// Runs one verified download through a direct server path and one through a redirecting path. Both
// must give the same bytes, a last progress call of (size, size), received counts that never
// decrease, and no file left beside the destination.
TEST_F(WhisperDownload, VerifiedDownloadReportsProgressAndFollowsRedirects) {
    const std::string sha1 = ModelDownloader::sha1OfFile(model_);
    for (const char* path : {"/files/ggml-tiny.bin", "/redirect/ggml-tiny.bin"}) {
        SCOPED_TRACE(path);
        const std::string destination = (cache_.path() / "tiny" / "ggml-tiny.bin").string();
        std::vector<std::pair<uint64_t, uint64_t>> progress;
        ModelDownloader::download(
            {server_->url(path), sha1}, destination,
            [&](uint64_t now, uint64_t total) { progress.emplace_back(now, total); });
        EXPECT_EQ(test::readBytes(destination), test::readBytes(model_));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().first, fs::file_size(model_));
        EXPECT_EQ(progress.back().second, fs::file_size(model_));
        for (size_t i = 1; i < progress.size(); ++i) {
            EXPECT_GE(progress[i].first, progress[i - 1].first);
        }
        EXPECT_EQ(filesIn(cache_.path() / "tiny"), std::vector<std::string>{"ggml-tiny.bin"});
        // Removing the file lets the second path start from an absent destination instead of
        // finding the model already there.
        fs::remove(destination);
    }
}

// The folders a download makes hold the user's models: only the user may enter them, whatever
// the umask; folders that were there already are left as they are.
TEST_F(WhisperDownload, FoldersItMakesArePrivate) {
    // With umask 022, new folders would get mode 0755. Expecting 0700 below shows the downloader
    // sets the folder modes itself.
    const mode_t savedMask = umask(022);
    // This folder already exists before the download, so its 0755 mode must survive unchanged.
    fs::permissions(cache_.path(), fs::perms(0755));
    const fs::path folder = cache_.path() / "models" / "ggerganov" / "tiny";
    ModelDownloader::download({server_->url("/files/ggml-tiny.bin"), std::nullopt},
                              (folder / "ggml-tiny.bin").string(), {});
    umask(savedMask);
    for (const fs::path& made :
         {cache_.path() / "models", cache_.path() / "models" / "ggerganov", folder}) {
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms(0700))
            << made.string();
    }
    EXPECT_EQ(fs::status(cache_.path()).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(folder / "ggml-tiny.bin").permissions() & fs::perms::all, fs::perms(0600));
}

// Every case must throw `Error` and leave the destination folder empty or absent, so that
// `modelFileIn` finds nothing. The cases with no checksum, such as the cut body and the non-model
// file, can only fail if the downloader checks completeness and model validity itself. Port 1
// gives a connection that nobody accepts.
TEST_F(WhisperDownload, FailedDownloadsLeaveNothingThatCountsAsPresent) {
    const std::string sha1 = ModelDownloader::sha1OfFile(model_);
    const struct {
        const char* name;
        ModelDownloader::Source source;
    } cases[] = {
        {"wrong checksum", {server_->url("/files/ggml-tiny.bin"), std::string(40, '0')}},
        {"cut half-way", {server_->url("/cut/ggml-tiny.bin"), sha1}},
        {"cut half-way, no checksum", {server_->url("/cut/ggml-tiny.bin"), std::nullopt}},
        {"not found", {server_->url("/files/ggml-none.bin"), std::nullopt}},
        {"not a model", {server_->url("/files/garbage.bin"), std::nullopt}},
        {"nobody listening", {"http://127.0.0.1:1/ggml-tiny.bin", std::nullopt}},
    };
    const fs::path folder = cache_.path() / "tiny";
    const std::string destination = (folder / "ggml-tiny.bin").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ModelDownloader::download(c.source, destination), Error);
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
        EXPECT_EQ(WhisperEngine::modelFileIn(folder.string()), "");
    }
    // A later attempt downloads again and succeeds.
    ModelDownloader::download({server_->url("/files/ggml-tiny.bin"), std::nullopt}, destination);
    EXPECT_EQ(WhisperEngine::modelFileIn(folder.string()), destination);
}

// Three threads download the same source to the same destination at once. None may fail, and only
// the final file may remain, with no temporary file left behind.
TEST_F(WhisperDownload, ConcurrentDownloadsOfOneVariantShareOneFile) {
    const std::string destination = (cache_.path() / "tiny" / "ggml-tiny.bin").string();
    const ModelDownloader::Source source{server_->url("/files/ggml-tiny.bin"), std::nullopt};
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            try {
                ModelDownloader::download(source, destination);
            } catch (const Error&) {
                ++failures;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(filesIn(cache_.path() / "tiny"), std::vector<std::string>{"ggml-tiny.bin"});
}

// `createAsync` downloads the missing variant from the local server before loading it. The last
// progress value equals the model's size, which shows the whole body passed through the callback.
TEST_F(WhisperDownload, EngineDownloadsAMissingVariantOnceAndLoadsIt) {
    EngineConfiguration configuration;
    configuration.model = "tiny";
    configuration.download = true;
    configuration.downloadFolder = cache_.path().string();
    configuration.downloadBase = server_->url("/files");
    configuration.threads = 1;
    uint64_t received = 0;
    configuration.downloadProgress = [&](uint64_t now, uint64_t) { received = now; };
    const auto engine = WhisperEngine::createAsync(configuration).get();
    ASSERT_TRUE(engine);
    EXPECT_EQ(received, fs::file_size(model_));
    EXPECT_TRUE(fs::exists(cache_.path() / "tiny" / "ggml-tiny.bin"));

    received = 0;
    // The model is now present, so a second `create` makes no progress call at all.
    WhisperEngine::create(configuration); // present: no second download
    EXPECT_EQ(received, 0u);

    // The public sources: published checksums where there are any.
    EXPECT_EQ(ModelDownloader::sourceFor("tiny", std::nullopt).url,
              "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin");
    EXPECT_EQ(ModelDownloader::sourceFor("tiny", std::nullopt).sha1,
              "bd577a113a864445d4c299885e0cb97d4ba92b5f");
    // The tiny source carries a checksum while this variant carries none, so its download is
    // checked only by length and model validity.
    const auto distil = ModelDownloader::sourceFor("distil-large-v3", std::nullopt);
    EXPECT_EQ(distil.url, "https://huggingface.co/distil-whisper/distil-large-v3-ggml/resolve/"
                          "main/ggml-distil-large-v3.bin");
    EXPECT_FALSE(distil.sha1);
}

// A download given up mid-body (the user chose another model, or the program ends) removes its
// temporary file. A sweep at start removes what downloads cut short by an earlier end left
// behind, but never the file of a download still running, which may be another instance's.
TEST_F(WhisperDownload, CancelledDownloadRemovesItsFileAndASweepTakesOnlyAbandonedOnes) {
    // The stalling server path keeps the body open, so the download is still running while the
    // sweep happens. Once half the size has arrived, exactly one file, the running download's
    // temporary file, may exist. Errors other than `LoadCancelled` are swallowed, which leaves
    // `cancelled` false so that the check below fails.
    const fs::path tiny = cache_.path() / "tiny";
    const fs::path base = cache_.path() / "base";
    const uint64_t half = fs::file_size(model_) / 2;
    CancellationToken cancel;
    std::atomic<uint64_t> received{0};
    std::atomic<bool> cancelled{false};
    std::thread download([&] {
        try {
            ModelDownloader::download(
                {server_->url("/stall/ggml-tiny.bin"), std::nullopt},
                (tiny / "ggml-tiny.bin").string(), [&](uint64_t now, uint64_t) { received = now; },
                cancel);
        } catch (const LoadCancelled&) {
            cancelled = true;
        } catch (const Error&) {
        }
    });
    ASSERT_TRUE(waitFor([&] { return received >= half; }));
    ASSERT_EQ(filesIn(tiny).size(), 1u);
    const std::string running = filesIn(tiny).front();

    fs::create_directories(base);
    // Two planted temporary files and one finished model: the sweep must count and remove exactly
    // the two temporary files. The running download's file has the same name pattern and must be
    // kept.
    test::writeBytes((tiny / "ggml-tiny.bin.download-Ab12Cd").string(), {'g', 'g'});
    test::writeBytes((base / "ggml-base.bin.download-Ef34Gh").string(), {'g', 'g'});
    test::writeBytes((base / "ggml-base.bin").string(), {'g', 'g'});
    EXPECT_EQ(ModelDownloader::removeAbandonedDownloads(cache_.path().string()), 2);
    EXPECT_EQ(filesIn(tiny), std::vector<std::string>{running});
    EXPECT_EQ(filesIn(base), std::vector<std::string>{"ggml-base.bin"});

    // Cancelling mid-body must raise `LoadCancelled` in the download thread and remove its
    // temporary file, which leaves the folder empty.
    cancel.cancel();
    download.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(filesIn(tiny), std::vector<std::string>{});
}

} // namespace
} // namespace whisper
