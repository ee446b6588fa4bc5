# The address of the update feed (an RSS appcast over https); empty: no feed.
set(QUILLORY_UPDATE_FEED_URL "" CACHE STRING "Address of the update feed (https)")
target_compile_definitions(quillory_core PRIVATE
    QUILLORY_UPDATE_FEED_URL="${QUILLORY_UPDATE_FEED_URL}")
