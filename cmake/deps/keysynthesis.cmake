# Key synthesis (XTest) and the focused window's class, on Xlib connections of their own.
pkg_check_modules(QUILLORY_KEYS_X11 REQUIRED IMPORTED_TARGET x11 xtst)
target_link_libraries(quillory_core PUBLIC PkgConfig::QUILLORY_KEYS_X11)
