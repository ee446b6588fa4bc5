#pragma once

namespace whisper {

// Name of the engine, for logs and the benchmark report.
const char* engineName();

} // namespace whisper
