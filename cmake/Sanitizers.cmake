# The two sanitizer builds exclude each other: ThreadSanitizer and AddressSanitizer each claim the
# process's shadow memory and cannot run in one program.
if(QUILLORY_SANITIZE AND QUILLORY_TSAN)
    message(FATAL_ERROR "QUILLORY_SANITIZE and QUILLORY_TSAN cannot both be ON; use one build directory for each")
endif()

if(QUILLORY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer: light optimisation and full debug information, so that a race report names
# both accesses with their functions, files and lines. These options come after the build type's,
# so they take precedence over its optimisation level. -Wno-tsan: Qt's global statics end with a
# memory fence (in Qt's headers, not our code), which GCC warns about in every file that includes
# them; our own code synchronises through atomics and locks only.
if(QUILLORY_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g -Wno-tsan)
    add_link_options(-fsanitize=thread)
endif()
