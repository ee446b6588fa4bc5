# Xlib: the private X connections of the global shortcut and key observation layers.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(quillory_core PUBLIC PkgConfig::X11)
