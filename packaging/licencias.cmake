# The Debian machine-readable copyright file (Linux): the program's own licence and
# the fonts' SIL OFL 1.1 in full; for the icons' Apache 2.0 it refers to Debian's own
# copy of the text (/usr/share/common-licenses), as Debian policy requires. The macOS
# bundle carries the three texts as they are (host/CMakeLists.txt).
set(CORVANA_LICENCIA_PROPIA "${CMAKE_CURRENT_LIST_DIR}/licencia.txt")
set(CORVANA_LICENCIA_OFL "${PROJECT_SOURCE_DIR}/assets/fonts/OFL.txt")

# A text as the body of a copyright-format field: every line indented by one
# space, empty lines written as " .".
function(corvana_texto_dep5 archivo variable)
    file(READ "${archivo}" texto)
    string(REGEX REPLACE "[ \t]+\n" "\n" texto "${texto}")
    string(REGEX REPLACE "^\n+" "" texto "${texto}")
    string(REGEX REPLACE "\n+$" "" texto "${texto}")
    string(REPLACE "\n" "\n " texto " ${texto}")
    # Twice: a run of empty lines shares its line ends between matches.
    string(REPLACE "\n \n" "\n .\n" texto "${texto}")
    string(REPLACE "\n \n" "\n .\n" texto "${texto}")
    set(${variable} "${texto}" PARENT_SCOPE)
endfunction()

# The OFL file starts with the fonts' own notes; the licence proper follows.
function(corvana_texto_ofl variable)
    file(READ "${CORVANA_LICENCIA_OFL}" texto)
    string(FIND "${texto}" "SIL OPEN FONT LICENSE Version 1.1 - " inicio)
    if(inicio LESS 0)
        message(FATAL_ERROR "${CORVANA_LICENCIA_OFL} does not hold the SIL OFL 1.1 text")
    endif()
    string(SUBSTRING "${texto}" ${inicio} -1 texto)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/OFL-1.1.txt" "${texto}")
    corvana_texto_dep5("${CMAKE_CURRENT_BINARY_DIR}/OFL-1.1.txt" salida)
    set(${variable} "${salida}" PARENT_SCOPE)
endfunction()

if(NOT APPLE)
    corvana_texto_dep5("${CORVANA_LICENCIA_PROPIA}" CORVANA_TEXTO_PROPIO)
    corvana_texto_ofl(CORVANA_TEXTO_OFL)
    configure_file("${CMAKE_CURRENT_LIST_DIR}/copyright.in"
        "${CMAKE_CURRENT_BINARY_DIR}/copyright" @ONLY)
endif()
