# The streaming speech recogniser and its model files. Debian's sphinxbase.pc names an include
# folder that does not exist (the headers live under the multiarch folder), which an imported
# target refuses, so only the folders that exist are used.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
set(pocketsphinx_includes)
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
    if(IS_DIRECTORY ${dir})
        list(APPEND pocketsphinx_includes ${dir})
    endif()
endforeach()
target_include_directories(quillory_core SYSTEM PUBLIC ${pocketsphinx_includes})
target_link_libraries(quillory_core PUBLIC ${POCKETSPHINX_LINK_LIBRARIES})
target_compile_options(quillory_core PUBLIC ${POCKETSPHINX_CFLAGS_OTHER})
