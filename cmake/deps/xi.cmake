# XInput2: raw key events, observed on the root window without taking them from anyone.
pkg_check_modules(XI REQUIRED IMPORTED_TARGET xi)
target_link_libraries(quillory_core PUBLIC PkgConfig::XI)
