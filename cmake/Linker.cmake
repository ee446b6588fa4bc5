# The suite links some thirty programs against the same large static libraries; GNU ld takes
# about 6 s for each of them with the sanitizers, lld under 2 s. lld is used when the compiler
# can link with it; otherwise the default linker, with nothing else changed.
option(QUILLORY_USE_LLD "Link with lld when it is installed" ON)

if(QUILLORY_USE_LLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=lld" QUILLORY_HAVE_LLD)
    if(QUILLORY_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
