# Lays out the installation files beside the built program without touching
# files that a run has already changed (the run counter, the credentials).
foreach(f data/runcounter.txt data/config.txt)
    if(NOT EXISTS "${DEST}/${f}")
        configure_file("${SRC}/resources/${f}" "${DEST}/${f}" COPYONLY)
    endif()
endforeach()
if(NOT EXISTS "${DEST}/ferrik.ini")
    configure_file("${SRC}/resources/ferrik.ini" "${DEST}/ferrik.ini" COPYONLY)
endif()
file(MAKE_DIRECTORY "${DEST}/FONTS")
