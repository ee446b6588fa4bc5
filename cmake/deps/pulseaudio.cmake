# The sound server: capture, the input device list and output muting.
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(quillory_core PUBLIC PkgConfig::LIBPULSE)
