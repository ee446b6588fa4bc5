# quillory_autogen_tracks_sources(target)
# With Ninja, AUTOMOC reruns only when a file it scanned last time changes. A header added later
# (picked up by a CONFIGURE_DEPENDS glob) is then never scanned, and a Q_OBJECT class in it links
# without its meta-object code. So each target gets one more header, holding only the list of its
# sources as a comment and rewritten whenever that list changes: moc scans it like any other
# header, so a changed list makes the next build scan again.
function(quillory_autogen_tracks_sources target)
    get_target_property(sources ${target} SOURCES)
    list(SORT sources)
    string(REPLACE ";" "\n// " content "${sources}")
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen_sources/sources.h)
    # Written only when the content differs, so an unchanged list triggers no rescan.
    file(CONFIGURE OUTPUT ${list_file} CONTENT "// Sources of ${target}:\n// ${content}\n")
    target_sources(${target} PRIVATE ${list_file})
endfunction()
