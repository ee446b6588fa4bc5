# The views of the pill and the settings window: a QML module built into quillory_core, with the
# C++ view models of src/views registered as its types. Static, without a plugin: QmlViews
# registers the types itself, and the files load from qrc:/Quillory/Views/.
find_package(Qt6 REQUIRED COMPONENTS Qml Quick QuickControls2)

# Subfolders group the files for readers only: every file is served under its bare name, so file
# names stay unique across the folders. views/qml holds the windows (settings window, pill) and
# their parts, views/qml/controls the pieces two or more pages share, views/qml/pages the eight
# pages as <Name>SettingsPage.qml, and views/qml/pages/<name>/ the parts of one page alone.
file(GLOB_RECURSE quillory_qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/views/qml/*.qml)
foreach(qml_file IN LISTS quillory_qml_files)
    get_filename_component(qml_name ${qml_file} NAME)
    set_source_files_properties(${qml_file} PROPERTIES QT_RESOURCE_ALIAS ${qml_name})
endforeach()

# The modules the files import are its dependencies: qmllint (the quillory_core_qmllint target,
# run by the qmllint test) reads the types of the C++ properties, colours and sizes among them,
# from there.
qt_add_qml_module(quillory_core
    URI Quillory.Views
    VERSION 1.0
    NO_PLUGIN
    OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/Quillory/Views
    DEPENDENCIES QtQuick QtQuick.Controls.Basic QtQuick.Layouts QtQuick.Templates
    QML_FILES ${quillory_qml_files})

target_link_libraries(quillory_core PUBLIC Qt6::Qml Qt6::Quick Qt6::QuickControls2)

# The generated registration file includes the QML types' headers by bare file name.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/quillory_core_qmltyperegistrations.cpp
    PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/views)

# The pill window's X11 traits: sticky state and input shape (Xlib and the Shape extension).
pkg_check_modules(QUILLORY_UI_X11 REQUIRED IMPORTED_TARGET x11 xext)
target_link_libraries(quillory_core PUBLIC PkgConfig::QUILLORY_UI_X11)
