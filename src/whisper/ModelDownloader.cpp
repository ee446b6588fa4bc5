/*
 * Fetches a model into place through a locked temporary file beside the destination, and verifies
 * the file before the final rename. download runs callers of one destination one at a time under
 * an in-process mutex, creates owner-only folders, and makes a PartialFile whose flock marks the
 * file as belonging to a live download. curl writes the body through writeBody and reports through
 * reportProgress, and both read one Transfer. The body is checked against a known SHA-1, or else
 * by a header-and-layout load of the model, and only then renamed. removeAbandonedDownloads uses
 * the same flock to tell files left behind from files still being written.
 */
#include "whisper/ModelDownloader.h"

#include "whisper/Error.h"
#include "whisper/LoadCancelled.h"
#include "whisper/Model.h"

#include <cerrno>
#include <cstdio>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace whisper {

namespace {

constexpr const char* kDefaultBase = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
constexpr const char* kDistilBase =
    "https://huggingface.co/distil-whisper/distil-large-v3-ggml/resolve/main";
// Larger than any published model; a server sending more is not sending a model.
constexpr curl_off_t kMaxBytes = curl_off_t(4) << 30;

// Each variant the downloader accepts; a null sha1 means the file is verified by parsing it
// instead of by checksum.
struct Published {
    const char* variant;
    const char* sha1;
};

const Published kPublished[] = {
    {"tiny", "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
    {"base", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
    {"small", "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
    {"medium", "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
    {"large-v3", "ad82bf6a9043ceed055076d0fd39f5f186ff8062"},
    {"large-v3-turbo", "4af2b29d7ec73d781377bfd1758ca957a807e941"},
    {"distil-large-v3", nullptr},
};

// Returns one mutex per destination string, made on the first request. guard protects the map, and
// the unique_ptr keeps each mutex at a fixed address while the map grows, so a returned reference
// stays valid for the rest of the process.
std::mutex& lockFor(const std::string& destination) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    auto& entry = locks[destination];
    if (!entry) {
        entry = std::make_unique<std::mutex>();
    }
    return *entry;
}

// State shared by writeBody and reportProgress through curl's user pointers; it lives on
// download's stack for the whole transfer.
struct Transfer {
    std::FILE* file = nullptr;
    const ModelDownloader::Progress* progress = nullptr;
    const CancellationToken* cancel = nullptr;
    bool writeFailed = false;
};

// Returning fewer bytes than were handed over makes curl end the transfer with a write error;
// writeFailed records that the file, not the network, was at fault.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, t->file) != bytes) {
        t->writeFailed = true;
        return 0;
    }
    return bytes;
}

// A nonzero return aborts the transfer. now is checked against kMaxBytes here because a body with
// no announced size gets past CURLOPT_MAXFILESIZE_LARGE. The two upload counts are unused.
int reportProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (now > kMaxBytes || t->cancel->isCancelled()) {
        return 1; // abort
    }
    if (t->progress && *t->progress) {
        (*t->progress)(uint64_t(now), uint64_t(total));
    }
    return 0;
}

// Every download failure goes through here, so each message carries the same prefix.
[[noreturn]] void fail(const std::string& what) {
    throw Error("モデルのダウンロードに失敗しました: " + what);
}

// Part of every temporary name; isPartialName looks for it after ".bin" to find such files.
constexpr const char* kPartialMarker = ".download-";

// Whether `path` still names the file open as `fd`.
bool namesFile(const std::string& path, int fd) {
    struct stat open {};
    struct stat named {};
    // lstat, not stat, is used so that a symlink placed at path never matches the open file;
    // device and inode together identify the file.
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The temporary file of one download, beside its destination, locked for as long as the object
// lives. Unless it was renamed into place, it is removed when the object goes (on every way out
// of the download, an exception included) while the lock is still held, so that no sweep ever
// sees it unlocked.
class PartialFile {
public:
    // mkostemp replaces the six X with a unique suffix and creates the file exclusively. An error
    // from it ends the attempts at once, while a race lost to a sweep is retried, up to eight
    // times, before failing.
    explicit PartialFile(const std::string& destination) {
        // A sweep may find the new file between its creation and the lock, and remove it: then the
        // name no longer leads to this file, and another is made.
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string temporary = destination + kPartialMarker + "XXXXXX";
            const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
            if (fd < 0) {
                break;
            }
            // flock without LOCK_NB waits for a sweep that holds the lock; once it returns,
            // namesFile tells whether that sweep unlinked the file in the meantime.
            if (::flock(fd, LOCK_EX) == 0 && namesFile(temporary, fd)) {
                path_ = std::move(temporary);
                fd_ = fd;
                return;
            }
            ::close(fd);
        }
        fail("一時ファイルを作成できません: " +
             std::filesystem::path(destination).parent_path().string());
    }
    ~PartialFile() {
        if (!committed_) {
            ::unlink(path_.c_str());
        }
        ::close(fd_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::string& path() const { return path_; }
    // A stream to write the body with; closing it keeps the lock, which is held by the object.
    std::FILE* openForWriting() const {
        // The stream works on a duplicate descriptor, so fclose closes only the duplicate; the
        // flock belongs to the open file shared by both and stays held through fd_.
        const int writer = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        std::FILE* file = writer >= 0 ? ::fdopen(writer, "wb") : nullptr;
        if (!file && writer >= 0) {
            ::close(writer);
        }
        return file;
    }
    // std::filesystem::rename replaces an existing file at destination. committed_ is set only
    // after success, so on failure the destructor still removes the temporary file.
    void renameTo(const std::string& destination) {
        std::error_code ec;
        std::filesystem::rename(path_, destination, ec);
        if (ec) {
            fail("ファイルを配置できません: " + destination);
        }
        committed_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

// True for names such as "ggml-tiny.bin.download-a1B2c3": the prefix must start the name, and
// ".bin.download-" may appear anywhere after it.
bool isPartialName(const std::string& name) {
    return name.rfind("ggml-", 0) == 0 &&
           name.find(std::string(".bin") + kPartialMarker) != std::string::npos;
}

// Removes `path` when no download holds its lock; true when it did.
bool removeUnlocked(const std::string& path) {
    // O_NOFOLLOW refuses a symlink, and O_NONBLOCK keeps open from waiting on a special file
    // placed under such a name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    bool removed = false;
    // LOCK_NB fails at once when a download holds the lock, which leaves its file alone. namesFile
    // checks that the name still leads to the opened file before unlinking it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesFile(path, fd)) {
        removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

// Creates `folder` and each missing parent so that only the user may enter it (0700): a model
// is the user's own download. Folders that exist already are left as they are.
bool makePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path current;
    // For an absolute path the first part is the root, which mkdir reports as existing; each later
    // part is then created in turn.
    for (const auto& part : folder) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // mkdir's EEXIST also covers a non-directory with that name, so the result comes from checking
    // that folder really is a directory.
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
}

} // namespace

// Linear search over kPublished; a variant without a checksum, such as distil-large-v3, still
// counts as known.
bool ModelDownloader::isKnownVariant(const std::string& variant) {
    for (const Published& p : kPublished) {
        if (variant == p.variant) {
            return true;
        }
    }
    return false;
}

std::string ModelDownloader::fileName(const std::string& variant) {
    return "ggml-" + variant + ".bin";
}

// Without base, "tiny" gives kDefaultBase + "/ggml-tiny.bin" and its checksum from the table. With
// base, the URL is base + "/ggml-tiny.bin" and sha1 stays empty, so the download is verified by a
// parse.
ModelDownloader::Source ModelDownloader::sourceFor(const std::string& variant,
                                                   const std::optional<std::string>& base) {
    for (const Published& p : kPublished) {
        if (variant != p.variant) {
            continue;
        }
        Source source;
        if (base) {
            source.url = *base + "/" + fileName(variant);
        } else {
            source.url = std::string(variant == "distil-large-v3" ? kDistilBase : kDefaultBase) +
                         "/" + fileName(variant);
            if (p.sha1) {
                source.sha1 = p.sha1;
            }
        }
        return source;
    }
    throw Error("不明なモデルです: " + variant);
}

std::string ModelDownloader::sha1OfFile(const std::string& path, const CancellationToken& cancel) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error("ファイルを開けません: " + path);
    }
    // The digest context is freed by the unique_ptr on every way out, the cancellation throw
    // included.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
    std::vector<char> buffer(1 << 20);
    // Reads 1 MiB at a time. The last short read sets the failbit, but gcount still counts its
    // bytes, so they are hashed before the loop ends. Cancellation is looked at once per MiB.
    while (in) {
        if (cancel.isCancelled()) {
            throw LoadCancelled();
        }
        in.read(buffer.data(), std::streamsize(buffer.size()));
        EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string hex;
    char two[3];
    // Two lower-case hex digits per digest byte, so a 20-byte SHA-1 gives 40 characters; two holds
    // the pair and its terminating NUL.
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

int ModelDownloader::removeAbandonedDownloads(const std::string& folder) {
    namespace fs = std::filesystem;
    // The folder itself plus each directory right below it. Entries that are symlinks are left out
    // so the sweep stays inside the tree, and a listing error ends that listing without being
    // reported.
    std::vector<fs::path> folders{folder};
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            folders.push_back(it->path());
        }
    }
    int removed = 0;
    for (const fs::path& dir : folders) {
        std::error_code listError;
        for (fs::directory_iterator it(dir, listError), end; !listError && it != end;
             it.increment(listError)) {
            std::error_code typeError;
            // symlink_status keeps the check on the entry itself, so only a regular file is
            // removed, never a link to one.
            if (isPartialName(it->path().filename().string()) &&
                it->symlink_status(typeError).type() == fs::file_type::regular &&
                removeUnlocked(it->path().string())) {
                ++removed;
            }
        }
    }
    return removed;
}

void ModelDownloader::download(const Source& source, const std::string& destination,
                               const Progress& progress, const CancellationToken& cancel) {
    namespace fs = std::filesystem;
    // Held for the whole download and verification, so a second call for the same destination
    // waits and then finds the file at the next line.
    std::lock_guard serial(lockFor(destination));
    if (fs::exists(destination)) {
        return; // a download that held the lock before us completed it
    }
    if (cancel.isCancelled()) {
        throw LoadCancelled();
    }
    const fs::path folder = fs::path(destination).parent_path();
    if (!makePrivateFolders(folder)) {
        fail("フォルダを作成できません: " + folder.string());
    }
    // A unique temporary name: never the final name, never shared with another download.
    PartialFile partial(destination);
    std::FILE* file = partial.openForWriting();
    if (!file) {
        fail("一時ファイルを作成できません: " + folder.string());
    }

    Transfer transfer;
    transfer.file = file;
    transfer.progress = &progress;
    transfer.cancel = &cancel;
    // curl_global_init runs once per process, before the first easy handle is made.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fclose(file);
        fail("通信を初期化できません");
    }
    // An https URL may use and redirect to https only, so a redirect cannot move the transfer to
    // plain http; an http URL, such as a test base, may go to either.
    const bool secure = source.url.rfind("https://", 0) == 0;
    curl_easy_setopt(curl, CURLOPT_URL, source.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // FAILONERROR turns an HTTP status of 400 or more into a failed perform instead of writing the
    // error page to the file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // NOSIGNAL keeps curl from using signals for its timeouts, which matters when the caller runs
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L); // a stalled transfer ends after 60 s
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Rejects a transfer whose announced size is over kMaxBytes before the body arrives.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, kMaxBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress callbacks are off by default; turning them on is what lets reportProgress cancel
    // the transfer and enforce the size limit.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // The stream is closed before any check, so buffered data reaches the file before it is hashed
    // or parsed, and a failing close counts as a write failure.
    const bool closed = std::fclose(file) == 0;
    // Cancellation is looked at before the curl result, so a transfer that reportProgress aborted
    // for it throws LoadCancelled rather than Error.
    if (cancel.isCancelled()) {
        throw LoadCancelled();
    }
    if (code != CURLE_OK) {
        fail(std::string(curl_easy_strerror(code)) + " (" + source.url + ")");
    }
    if (transfer.writeFailed || !closed) {
        fail("ファイルに書き込めません: " + partial.path());
    }

    // Either check throws on a bad file, and the PartialFile destructor then removes it; the
    // rename below runs only after a check has passed.
    if (source.sha1) {
        if (sha1OfFile(partial.path(), cancel) != *source.sha1) {
            fail("チェックサムが一致しません (" + source.url + ")");
        }
    } else {
        // skipWeights parses every header and tensor extent while seeking over the data, so a
        // truncated or malformed file throws without its weights being read into memory.
        Model::LoadOptions options;
        options.skipWeights = true;
        options.cancel = cancel;
        Model::load(partial.path(), options);
    }
    partial.renameTo(destination);
}

} // namespace whisper
