# quillory_warnings(target): the project's warning set, applied to our own targets only.
function(quillory_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()
