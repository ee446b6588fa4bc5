# quillory_warnings(target): the project's warning set, applied to our own targets only.
# With QUILLORY_WARNINGS_AS_ERRORS a warning fails the build. The test build turns it on so a new
# warning cannot slip in; it stays off by default because a packager's newer compiler may warn
# about code this project's compiler accepts, and that must not break their build.
function(quillory_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
    if(QUILLORY_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
