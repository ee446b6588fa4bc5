# XTest: synthesised key events.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
target_link_libraries(quillory_core PUBLIC PkgConfig::XTST)
