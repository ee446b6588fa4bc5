# The history store talks to SQLite through its C API.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(quillory_core PUBLIC PkgConfig::SQLITE3)
