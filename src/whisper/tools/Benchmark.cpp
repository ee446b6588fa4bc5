// Speed and memory of the engine on random-weight models of public shapes, at several thread
// counts. Each (variant, weight type, thread count) runs in a child process of its own, so that
// its peak memory is its own; the thread counts take turns over several rounds and each figure
// is the minimum over the rounds, which keeps a busy machine from favouring one of them.
//   encoder   time of one 30 s window
//   decoder   time per token over forced tokens (cache growing from the initial sequence)
//   whole     transcription of the WAV file through WhisperEngine (greedy, no fallback)
//   memory    peak resident memory of the child against the model file
//   profile   (--profile) the decoder's time per token by operation, and the spectrogram and
//             cross keys/values once per window
//   busy      (--busy 1,2; instead of the above) the whole transcription while that many other
//             processes keep one core each busy (a spinning helper pinned to it), against the
//             quiet transcription of the same round: a desktop is rarely idle
//   first     the first transcription after the model is loaded (the others reuse warm memory)
// The scaling is the time at N threads over the time at 1 thread.
// usage: whisper_benchmark VOCAB_FILE WAV_FILE [--threads 1,4,8] [--variants tiny,base]
//                          [--types f16,q8_0] [--rounds 3] [--tokens 100] [--dir DIR]
//                          [--profile] [--busy 1,2]
#include "tools/BusyCores.h"
#include "tools/ModelWriter.h"
#include "whisper/AudioFile.h"
#include "whisper/Decoder.h"
#include "whisper/DecoderProfile.h"
#include "whisper/Encoder.h"
#include "whisper/Kernels.h"
#include "whisper/MelSpectrogram.h"
#include "whisper/Model.h"
#include "whisper/WhisperEngine.h"

#include <algorithm>
#include <cblas.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace whisper;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double peakRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

struct Figures {
    double encoder = 1e30;
    double token = 1e30;
    double whole = 1e30;
    double first = 1e30; // the first transcription after the model is loaded
    double rss = 0;
    double fileBytes = 0;
    int wholeTokens = 0;
    // Per operation, seconds per token, in the decoder's order.
    std::vector<std::pair<std::string, double>> profile;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        out.push_back(item);
    }
    return out;
}

// The encoder, the decoder's steps and (with `profile`) their operations, into `f`.
void measureParts(const Model& model, int threads, int tokens, const std::string& wav, bool profile,
                  Figures& f) {
    ThreadPool pool(threads);
    const std::vector<float> speech = readWavFile(wav);
    double melSeconds = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
        const double m0 = now();
        MelSpectrogram::compute(speech, model, pool);
        melSeconds = std::min(melSeconds, now() - m0);
    }
    const MelSpectrogram mel = MelSpectrogram::compute(speech, model, pool);
    std::vector<float> window(size_t(model.hparams.nMels) * HyperParams::kWindowFrames);
    mel.window(0, HyperParams::kWindowFrames, window.data());
    Encoder encoder(model, pool);
    std::vector<float> audio = encoder.run(window.data()); // warm-up
    for (int rep = 0; rep < 2; ++rep) {
        const double e0 = now();
        audio = encoder.run(window.data());
        f.encoder = std::min(f.encoder, now() - e0);
    }

    {
        Decoder decoder(model, pool);
        double crossSeconds = 1e30;
        for (int rep = 0; rep < 3; ++rep) {
            const double c0 = now();
            decoder.setAudio(audio);
            crossSeconds = std::min(crossSeconds, now() - c0);
        }
        const SpecialTokens& s = model.special;
        const std::vector<int32_t> initial{s.sot, s.languageToken("en"), s.transcribe,
                                           s.noTimestamps};
        for (int rep = 0; rep < 2; ++rep) {
            decoder.truncate(0);
            decoder.feed(initial);
            const double d0 = now();
            for (int i = 0; i < tokens; ++i) {
                const int32_t token = int32_t(1000 + 97 * i);
                decoder.feed(&token, 1);
            }
            f.token = std::min(f.token, (now() - d0) / tokens);
        }
        if (profile) {
            DecoderProfile steps;
            decoder.setProfile(&steps);
            decoder.truncate(0);
            decoder.feed(initial);
            steps.clear();
            for (int i = 0; i < tokens; ++i) {
                const int32_t token = int32_t(1000 + 97 * i);
                decoder.feed(&token, 1);
            }
            decoder.setProfile(nullptr);
            for (const auto& [op, seconds] : steps.totals()) {
                f.profile.emplace_back(op, seconds / steps.steps());
            }
            // Once per transcription, not per token.
            f.profile.emplace_back("(spectrogram)", melSeconds);
            f.profile.emplace_back("(cross k v)", crossSeconds);
        }
    }
}

// What a child measures: everything, or only the whole transcription (the busy comparison).
enum class Parts { All, WholeOnly };

// Runs in the child: writes "encoder token whole rss file tokens", then a line
// "operation<TAB>seconds per token" for each operation of the profile, to `fd`.
void measure(const std::string& path, int threads, int tokens, const std::string& wav, bool profile,
             Parts parts, int fd) {
    EngineConfiguration configuration;
    configuration.modelFolder = std::filesystem::path(path).parent_path().string();
    configuration.model = std::filesystem::path(path).stem().string().substr(5); // "ggml-"
    configuration.threads = threads;
    const auto engine = WhisperEngine::create(configuration);
    const Model& model = engine->model();
    Figures f;
    f.fileBytes = double(model.fileBytes);
    if (parts == Parts::All) {
        measureParts(model, threads, tokens, wav, profile, f);
    }

    DecodingOptions options;
    // The recording is English; a fixed language keeps the detection step out of the figure.
    options.language = "en";
    // On random weights the thresholds decide by chance whether a window is decoded again at
    // a higher temperature; without fallback the figure is one greedy pass per window.
    options.temperatureFallbackCount = 0;
    for (int rep = 0; rep < 2; ++rep) {
        const double w0 = now();
        const auto results = engine->transcribe(wav, options);
        f.whole = std::min(f.whole, now() - w0);
        if (rep == 0) {
            f.first = now() - w0;
        }
        f.wholeTokens = results.empty() ? 0 : int(results[0].tokens.size());
    }
    f.rss = peakRssBytes();
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.9f %.0f %.0f %d\n", f.encoder,
                                f.token, f.whole, f.first, f.rss, f.fileBytes, f.wholeTokens);
    std::string report(line, size_t(n));
    for (const auto& [op, seconds] : f.profile) {
        report += op + "\t" + std::to_string(seconds) + "\n";
    }
    if (write(fd, report.data(), report.size()) != ssize_t(report.size())) {
        _exit(1);
    }
}

bool runChild(const std::string& path, int threads, int tokens, const std::string& wav,
              bool profile, Parts parts, Figures& into) {
    int pipes[2];
    if (pipe(pipes) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipes[0]);
        try {
            measure(path, threads, tokens, wav, profile, parts, pipes[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
            _exit(1);
        }
        _exit(0);
    }
    close(pipes[1]);
    std::string buffer;
    char chunk[512];
    for (ssize_t got; (got = read(pipes[0], chunk, sizeof chunk)) > 0;) {
        buffer.append(chunk, size_t(got));
    }
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (buffer.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    Figures f;
    std::sscanf(buffer.c_str(), "%lf %lf %lf %lf %lf %lf %d", &f.encoder, &f.token, &f.whole,
                &f.first, &f.rss, &f.fileBytes, &f.wholeTokens);
    into.encoder = std::min(into.encoder, f.encoder);
    into.token = std::min(into.token, f.token);
    into.whole = std::min(into.whole, f.whole);
    into.first = std::min(into.first, f.first);
    into.rss = std::max(into.rss, f.rss);
    into.fileBytes = f.fileBytes;
    into.wholeTokens = f.wholeTokens;
    std::stringstream lines(buffer);
    std::string entry;
    std::getline(lines, entry);
    for (size_t i = 0; std::getline(lines, entry); ++i) {
        const size_t tab = entry.find('\t');
        const std::string op = entry.substr(0, tab);
        const double seconds = std::atof(entry.c_str() + tab + 1);
        if (i < into.profile.size()) {
            into.profile[i].second = std::min(into.profile[i].second, seconds);
        } else {
            into.profile.emplace_back(op, seconds);
        }
    }
    return true;
}

TensorType typeNamed(const std::string& name) {
    if (name == "q8_0") {
        return TensorType::Q8_0;
    }
    if (name == "q5_0") {
        return TensorType::Q5_0;
    }
    return name == "f32" ? TensorType::F32 : TensorType::F16;
}

// Encoder, decoder, whole transcription and memory at each thread count; false when a child
// failed.
bool measureTable(const std::string& name, const std::string& type, const std::string& path,
                  const std::vector<int>& threadCounts, int rounds, int tokens,
                  const std::string& wav, bool profile) {
    std::map<int, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        for (int threads : threadCounts) {
            if (!runChild(path, threads, tokens, wav, profile, Parts::All, figures[threads])) {
                return false;
            }
        }
    }
    const Figures& one = figures.begin()->second;
    std::printf("%s %s (file %.1f MB, %d tokens in the whole transcription)\n", name.c_str(),
                type.c_str(), one.fileBytes / 1e6, one.wholeTokens);
    std::printf("  threads  encoder ms  scale   token ms  scale   whole ms  scale   first ms   "
                "peak MB\n");
    for (const auto& [threads, f] : figures) {
        std::printf("  %7d  %10.1f  %5.2f  %9.3f  %5.2f  %9.1f  %5.2f  %8.1f  %8.1f\n", threads,
                    f.encoder * 1e3, f.encoder / one.encoder, f.token * 1e3, f.token / one.token,
                    f.whole * 1e3, f.whole / one.whole, f.first * 1e3, f.rss / 1e6);
    }
    if (profile) {
        std::printf("  decoder ms per token by operation (in brackets: ms once per window)\n"
                    "  %-18s",
                    "threads");
        for (const auto& entry : figures) {
            std::printf("  %7d", entry.first);
        }
        std::printf("\n");
        for (size_t i = 0; i < one.profile.size(); ++i) {
            std::printf("  %-18s", one.profile[i].first.c_str());
            for (const auto& entry : figures) {
                const auto& ops = entry.second.profile;
                std::printf("  %7.3f", i < ops.size() ? ops[i].second * 1e3 : 0.0);
            }
            std::printf("\n");
        }
    }
    return true;
}

// The whole transcription quiet and with `busy[k]` cores kept busy by other processes, the
// quiet and busy runs of each thread count next to each other in every round.
bool measureBusy(const std::string& name, const std::string& type, const std::string& path,
                 const std::vector<int>& threadCounts, int rounds, const std::vector<int>& busy,
                 const std::string& wav) {
    // [threads][0] quiet, [threads][k + 1] with busy[k] cores busy.
    std::map<int, std::vector<Figures>> figures;
    for (int round = 0; round < rounds; ++round) {
        for (int threads : threadCounts) {
            std::vector<Figures>& row = figures[threads];
            row.resize(busy.size() + 1);
            if (!runChild(path, threads, 1, wav, false, Parts::WholeOnly, row[0])) {
                return false;
            }
            for (size_t k = 0; k < busy.size(); ++k) {
                const tools::BusyCores spinning(busy[k]);
                if (!runChild(path, threads, 1, wav, false, Parts::WholeOnly, row[k + 1])) {
                    return false;
                }
            }
        }
    }
    std::printf("%s %s: whole transcription ms (first after loading / best), quiet and with "
                "cores kept busy by spinning processes; ratio of best to the quiet best\n",
                name.c_str(), type.c_str());
    std::printf("  threads         quiet");
    for (const int k : busy) {
        std::printf("     %d busy (ratio)", k);
    }
    std::printf("\n");
    for (const auto& [threads, row] : figures) {
        std::printf("  %7d  %5.0f / %5.0f", threads, row[0].first * 1e3, row[0].whole * 1e3);
        for (size_t k = 0; k < busy.size(); ++k) {
            std::printf("  %5.0f / %5.0f (%4.2f)", row[k + 1].first * 1e3, row[k + 1].whole * 1e3,
                        row[k + 1].whole / row[0].whole);
        }
        std::printf("\n");
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s VOCAB_FILE WAV_FILE [--threads 1,4,8] [--variants tiny,base] "
                     "[--types f16,q8_0] [--rounds 3] [--tokens 100] [--dir DIR] [--profile] "
                     "[--busy 1,2]\n",
                     argv[0]);
        return 2;
    }
    const std::string vocabulary = argv[1];
    const std::string wav = argv[2];
    std::string threadList = "1,4,8";
    std::string variants = "tiny,base";
    std::string types = "f16";
    int rounds = 3;
    int tokens = 100;
    std::string dir = (std::filesystem::temp_directory_path() / "whisper-benchmark").string();
    bool profile = false;
    std::vector<int> busy;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--profile") {
            profile = true;
            continue;
        }
        if (i + 1 >= argc) {
            break;
        }
        ++i;
        if (option == "--threads") {
            threadList = argv[i];
        } else if (option == "--variants") {
            variants = argv[i];
        } else if (option == "--types") {
            types = argv[i];
        } else if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i]));
        } else if (option == "--tokens") {
            tokens = std::max(1, std::atoi(argv[i]));
        } else if (option == "--dir") {
            dir = argv[i];
        } else if (option == "--busy") {
            for (const std::string& k : split(argv[i])) {
                busy.push_back(std::max(1, std::atoi(k.c_str())));
            }
        }
    }
    const char* coretype = std::getenv("OPENBLAS_CORETYPE");
    std::printf("engine benchmark: vector units %s, OPENBLAS_CORETYPE=%s, openblas core %s, "
                "default threads %d\n",
                kernels::hasVectorUnits() ? "avx2+fma+f16c" : "none",
                coretype ? coretype : "(unset)", openblas_get_corename(),
                ThreadPool::defaultThreads());
    std::vector<int> threadCounts;
    for (const std::string& t : split(threadList)) {
        threadCounts.push_back(std::max(1, std::atoi(t.c_str())));
    }

    for (const std::string& name : split(variants)) {
        for (const std::string& type : split(types)) {
            const std::filesystem::path folder = std::filesystem::path(dir) / (name + "-" + type);
            std::filesystem::create_directories(folder);
            const std::string path = (folder / ("ggml-" + name + ".bin")).string();
            if (!std::filesystem::exists(path)) {
                tools::ModelWriter writer;
                writer.hparams = tools::ModelWriter::variant(name);
                writer.weightType = typeNamed(type);
                writer.write(vocabulary, path);
            }
            const bool ok =
                busy.empty()
                    ? measureTable(name, type, path, threadCounts, rounds, tokens, wav, profile)
                    : measureBusy(name, type, path, threadCounts, rounds, busy, wav);
            if (!ok) {
                return 1;
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
