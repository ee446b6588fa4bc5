/*
 * Declares the test file helpers. TempFolder owns a fresh temporary folder and builds paths inside
 * it. The fixture functions join paths onto the build-time WHISPER_FIXTURES_DIR macro, and the
 * free functions read and write binary files.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace whisper::test {

// A fresh folder under the system temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    // Copying is deleted because each copy's destructor would remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Only joins the name onto the folder, and creates no file.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string fixtureFile(const std::string& relative) {
    // The parts are joined with "/", so relative paths use forward slashes.
    return std::string(WHISPER_FIXTURES_DIR) + "/" + relative;
}

inline std::string vocabularyFile() {
    return fixtureFile("engine/vocab-multilingual.ggml");
}
inline std::string jfkWav() {
    return fixtureFile("audio/jfk-16k.wav");
}

std::vector<char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<char>& bytes);
void writeFloats(const std::string& path, const std::vector<float>& values);
// A 16 kHz mono WAV file of 32-bit float samples.
void writeFloatWav(const std::string& path, const std::vector<float>& samples);
std::vector<float> readFloats(const std::string& path);
std::vector<int32_t> readInts(const std::string& path);

} // namespace whisper::test
