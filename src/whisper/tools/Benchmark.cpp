// Speed and memory of the engine on random-weight models of public shapes, each against a bound
// measured in the same run on the same thread count:
//   encoder time per window   vs  encoder FLOPs / SGEMM throughput          (goal: <= 1.5x)
//   decoder time per token    vs  decoder weight bytes / memory bandwidth   (goal: <= 2x)
//   peak resident memory      vs  file size * 1.3 + activations of a window
// usage: whisper_benchmark VOCAB_FILE WAV_FILE [--threads N] [--variants tiny,base] [--dir DIR]
#include "tools/ModelWriter.h"
#include "whisper/AudioFile.h"
#include "whisper/Decoder.h"
#include "whisper/Encoder.h"
#include "whisper/Kernels.h"
#include "whisper/MelSpectrogram.h"
#include "whisper/Model.h"

#include <algorithm>
#include <cblas.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Single-precision GEMM throughput on the shape of the encoder's MLP product with `threads`
// threads: the better of OpenBLAS's own threading and the engine's split over its pool.
double sgemmFlopsPerSecond(int n, ThreadPool& pool) {
    const int m = 1500, k = n, cols = 4 * n;
    std::vector<float> a(size_t(m) * k, 0.5f), b(size_t(cols) * k, 0.25f), c(size_t(m) * cols);
    double best = 1e30;
    openblas_set_num_threads(pool.size());
    for (int rep = 0; rep < 5; ++rep) {
        const double t0 = now();
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, cols, k, 1.0f, a.data(), k,
                    b.data(), k, 0.0f, c.data(), cols);
        best = std::min(best, now() - t0);
    }
    openblas_set_num_threads(1);
    for (int rep = 0; rep < 5; ++rep) {
        const double t0 = now();
        kernels::gemm(pool, true, m, cols, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), cols);
        best = std::min(best, now() - t0);
    }
    return 2.0 * m * cols * k / best;
}

// Read bandwidth over a buffer well beyond the caches, with the engine's threads.
double memoryBytesPerSecond(ThreadPool& pool) {
    const size_t count = size_t(512) << 20 >> 2; // 512 MiB of floats
    std::vector<float> buffer(count, 1.0f);
    std::vector<double> sums(size_t(pool.size()));
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        const double t0 = now();
        pool.parallelFor(count, 1 << 16, [&](size_t begin, size_t end) {
            // dot with itself streams the memory once with vector loads
            const float s =
                kernels::dot(buffer.data() + begin, buffer.data() + begin, int64_t(end - begin));
            sums[begin * sums.size() / count] += s;
        });
        best = std::min(best, now() - t0);
    }
    return double(count) * 4 / best;
}

// Working memory of one window, as the engine allocates it.
double activationBytes(const Model& m) {
    const HyperParams& hp = m.hparams;
    const double n = hp.nAudioState, t = hp.nAudioCtx, f = HyperParams::kWindowFrames;
    double encoder = n * f + 3 * n * t + 6 * t * n + t * t + t * 4 * n + 4 * n * n;
    double decoder = 2.0 * hp.nTextLayer * (t * n + hp.nTextCtx * n) + hp.nVocab;
    double mel = hp.nMels * (f * 2); // spectrogram of up to one window plus its silence
    return 4 * (encoder + decoder + mel);
}

void runVariant(const std::string& name, const std::string& path, int threads,
                const std::vector<float>& speech) {
    ThreadPool pool(threads);
    const double t0 = now();
    const auto model = Model::load(path);
    const double loadSeconds = now() - t0;

    const MelSpectrogram mel = MelSpectrogram::compute(speech, *model, pool);
    std::vector<float> window(size_t(model->hparams.nMels) * HyperParams::kWindowFrames);
    mel.window(0, HyperParams::kWindowFrames, window.data());

    Encoder encoder(*model, pool);
    std::vector<float> audio = encoder.run(window.data()); // warm-up
    double encodeSeconds = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
        const double e0 = now();
        audio = encoder.run(window.data());
        encodeSeconds = std::min(encodeSeconds, now() - e0);
    }

    Decoder decoder(*model, pool);
    decoder.setAudio(audio);
    const SpecialTokens& s = model->special;
    decoder.feed(std::vector<int32_t>{s.sot, s.languageToken("en"), s.transcribe, s.noTimestamps});
    constexpr int kTokens = 64;
    const double d0 = now();
    for (int i = 0; i < kTokens; ++i) {
        const int32_t token = int32_t(1000 + 97 * i);
        decoder.feed(&token, 1);
    }
    const double tokenSeconds = (now() - d0) / kTokens;
    const double rss = peakRssBytes();

    const double gemm = sgemmFlopsPerSecond(model->hparams.nAudioState, pool);
    const double bandwidth = memoryBytesPerSecond(pool);
    const double encoderBound = Encoder::flops(*model) / gemm;
    const double decoderBound = Decoder::bytesPerToken(*model) / bandwidth;
    const double memoryBudget = double(model->fileBytes) * 1.3 + activationBytes(*model);

    std::printf("%-6s threads=%d load=%.2fs\n", name.c_str(), pool.size(), loadSeconds);
    std::printf("  encoder  %8.1f ms/window  bound %8.1f ms (%.1f GFLOP at %.1f GFLOP/s)  "
                "ratio %.2f (goal <= 1.5)\n",
                encodeSeconds * 1e3, encoderBound * 1e3, Encoder::flops(*model) / 1e9, gemm / 1e9,
                encodeSeconds / encoderBound);
    std::printf("  decoder  %8.2f ms/token   bound %8.2f ms (%.1f MB at %.1f GB/s)  "
                "ratio %.2f (goal <= 2)\n",
                tokenSeconds * 1e3, decoderBound * 1e3, Decoder::bytesPerToken(*model) / 1e6,
                bandwidth / 1e9, tokenSeconds / decoderBound);
    std::printf("  memory   peak RSS %.1f MB  budget %.1f MB (file %.1f MB)  ratio %.2f "
                "(goal <= 1)\n",
                rss / 1e6, memoryBudget / 1e6, double(model->fileBytes) / 1e6, rss / memoryBudget);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s VOCAB_FILE WAV_FILE [--threads N] [--variants tiny,base] "
                     "[--dir DIR]\n",
                     argv[0]);
        return 2;
    }
    const std::string vocabulary = argv[1];
    const std::string wav = argv[2];
    int threads = 0;
    std::string variants = "tiny,base";
    std::string dir = (std::filesystem::temp_directory_path() / "whisper-benchmark").string();
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--threads") == 0) {
            threads = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--variants") == 0) {
            variants = argv[i + 1];
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            dir = argv[i + 1];
        }
    }
    const char* coretype = std::getenv("OPENBLAS_CORETYPE");
    std::printf("engine benchmark: vector units %s, OPENBLAS_CORETYPE=%s, openblas core %s\n",
                kernels::hasVectorUnits() ? "avx2+fma+f16c" : "none",
                coretype ? coretype : "(unset)", openblas_get_corename());
    std::filesystem::create_directories(dir);
    const std::vector<float> speech = readWavFile(wav);

    std::stringstream list(variants);
    std::string name;
    while (std::getline(list, name, ',')) {
        const std::string path = dir + "/" + name + "-f16.bin";
        if (!std::filesystem::exists(path)) {
            tools::ModelWriter writer;
            writer.hparams = tools::ModelWriter::variant(name);
            writer.write(vocabulary, path);
        }
        // Each variant in a child process so that its peak memory is its own.
        const pid_t child = fork();
        if (child == 0) {
            try {
                runVariant(name, path, threads, speech);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return 1;
        }
    }
    return 0;
}
