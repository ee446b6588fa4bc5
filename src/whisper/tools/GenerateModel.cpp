// Writes a model file of a public variant's shape (or a tiny test shape) with random weights:
//   whisper_generate_model VOCAB_FILE OUT_FILE VARIANT [f32|f16|q8_0|q5_0] [SEED]
// VARIANT is tiny, base, small, medium, large-v3, large-v3-turbo, distil-large-v3 or test.
#include "tools/ModelWriter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s VOCAB_FILE OUT_FILE VARIANT [f32|f16|q8_0|q5_0] [SEED]\n",
                     argv[0]);
        return 2;
    }
    try {
        whisper::tools::ModelWriter writer;
        const std::string variant = argv[3];
        writer.hparams = variant == "test" ? whisper::tools::ModelWriter::tinyTest()
                                           : whisper::tools::ModelWriter::variant(variant);
        const std::string type = argc > 4 ? argv[4] : "f16";
        if (type == "f32") {
            writer.weightType = whisper::TensorType::F32;
            writer.hparams.ftype = 0;
        } else if (type == "q8_0") {
            writer.weightType = whisper::TensorType::Q8_0;
            writer.hparams.ftype = 7;
        } else if (type == "q5_0") {
            writer.weightType = whisper::TensorType::Q5_0;
            writer.hparams.ftype = 8;
        }
        if (argc > 5) {
            writer.seed = std::strtoull(argv[5], nullptr, 10);
        }
        writer.write(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
