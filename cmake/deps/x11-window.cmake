pkg_check_modules(XCB_WINDOW REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(quillory_core PUBLIC PkgConfig::XCB_WINDOW)
