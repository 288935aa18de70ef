# What a player downloads: the installation folder as `cmake --install` lays it
# out, with a README, the menu entry and the icon, packed by `cpack` into
# ferrik-<version>-<system>-<processor>.tar.gz (or .zip on Windows). The
# version is the project's.

if(WIN32)
    # Qt's libraries, plugins and the web engine's process go beside ferrik.exe;
    # windeployqt reads what the program links.
    if(TARGET Qt6::windeployqt)
        set(FERRIK_WINDEPLOYQT "$<TARGET_FILE:Qt6::windeployqt>")
    else()
        find_program(FERRIK_WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/bin" REQUIRED)
    endif()
    install(CODE "
        execute_process(
            COMMAND \"${FERRIK_WINDEPLOYQT}\" --no-compiler-runtime
                    --dir \"\${CMAKE_INSTALL_PREFIX}\" \"\${CMAKE_INSTALL_PREFIX}/ferrik.exe\"
            COMMAND_ERROR_IS_FATAL ANY)")
    # The other libraries (Connector/C, libcurl, QtKeychain and what they need),
    # found where vcpkg or the Qt installation keeps its DLLs. This installs
    # ferrik.exe a second time, to the same place.
    install(TARGETS ferrik
        RUNTIME_DEPENDENCIES
            PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
            POST_EXCLUDE_REGEXES ".*[Ss]ystem32/.*\\.dll$"
            DIRECTORIES "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin" "${QT6_INSTALL_PREFIX}/bin"
        RUNTIME DESTINATION .)
    # The MSVC runtime, so the folder runs without a separate redistributable.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
else()
    install(PROGRAMS packaging/install-desktop-entry.sh DESTINATION .)
    install(FILES packaging/ferrik.desktop DESTINATION share/applications)
    configure_file(packaging/README.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
    # Qt's own texts in Polish (its dialogs, the web engine's questions; Debian:
    # qt6-translations-l10n), which the program looks for beside itself first.
    foreach(catalogue qtbase_pl.qm qtwebengine_pl.qm)
        string(MAKE_C_IDENTIFIER "FERRIK_QT_${catalogue}" var)
        find_file(${var} ${catalogue} REQUIRED NO_DEFAULT_PATH
            PATHS "${QT6_INSTALL_PREFIX}/share/qt6/translations" "${QT6_INSTALL_PREFIX}/translations")
        install(FILES "${${var}}" DESTINATION translations)
    endforeach()
endif()
install(FILES resources/icons/ferrik.svg resources/icons/ferrik.png DESTINATION share/icons)

string(TOLOWER "${CMAKE_SYSTEM_NAME}" FERRIK_SYSTEM)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" FERRIK_PROCESSOR)
if(FERRIK_PROCESSOR STREQUAL "amd64")
    set(FERRIK_PROCESSOR x86_64)
endif()

set(CPACK_PACKAGE_NAME ferrik)
set(CPACK_PACKAGE_VENDOR "Ferrik")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Timetable line builder for the train-driving simulator")
set(CPACK_PACKAGE_FILE_NAME "ferrik-${PROJECT_VERSION}-${FERRIK_SYSTEM}-${FERRIK_PROCESSOR}")
# One folder in the archive, named like the archive: unpacking never scatters files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
