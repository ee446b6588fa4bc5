# The brand icon and the desktop entry, served from qrc:/brand/: every window's icon, and the
# template of the autostart entry (run.sh installs the same two files for the desktop's menu).
set(quillory_brand_files ${PROJECT_SOURCE_DIR}/data/quillory.svg ${PROJECT_SOURCE_DIR}/data/quillory.desktop)
foreach(brand_file IN LISTS quillory_brand_files)
    get_filename_component(brand_name ${brand_file} NAME)
    set_source_files_properties(${brand_file} PROPERTIES QT_RESOURCE_ALIAS ${brand_name})
endforeach()
qt_add_resources(quillory_core quillory_brand PREFIX /brand FILES ${quillory_brand_files})
