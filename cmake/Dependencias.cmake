# cmake -DFUENTE=<project root> -P Dependencias.cmake
# Reads every #include "..." of src/ and host/ and fails on an edge that runs against
# the direction the architecture document gives:
#   core (any of its folders) -> ui or the application library
#   records -> transport, state or realtime (records only read JSON)
#   ui -> transport or realtime (screens reach the server through the session only)
#   anything -> host
# It also fails on a header name found in two folders, since an include names a
# header by its file name and the edge would be ambiguous; on an include of a header
# of src/ written with its folder ("ui/insignias.h"): every folder is reached the same
# way, by file name alone; and on a test of the operating system (Q_OS_*, __linux__,
# __APPLE__, __GLIBC__) outside the per-platform files (*_linux.*, *_mac.*), which
# are chosen in CMake.
cmake_minimum_required(VERSION 3.25)

if(NOT FUENTE)
    message(FATAL_ERROR "FUENTE (the project root) is required")
endif()

# The module a file belongs to, from its folder.
function(modulo_de ruta salida)
    file(RELATIVE_PATH relativa "${FUENTE}" "${ruta}")
    get_filename_component(carpeta "${relativa}" DIRECTORY)
    if(carpeta MATCHES "^src/core/(transport|records|state|realtime)$")
        set(${salida} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(carpeta STREQUAL "src/core")
        set(${salida} "core" PARENT_SCOPE)
    elseif(carpeta STREQUAL "src/ui")
        set(${salida} "ui" PARENT_SCOPE)
    elseif(carpeta STREQUAL "src")
        set(${salida} "app" PARENT_SCOPE)
    elseif(carpeta STREQUAL "host")
        set(${salida} "host" PARENT_SCOPE)
    else()
        set(${salida} "" PARENT_SCOPE)
    endif()
endfunction()

file(GLOB_RECURSE archivos LIST_DIRECTORIES false
    "${FUENTE}/src/*.h" "${FUENTE}/src/*.cpp" "${FUENTE}/src/*.mm"
    "${FUENTE}/host/*.h" "${FUENTE}/host/*.cpp" "${FUENTE}/host/*.mm")

# Header file name -> module.
set(errores)
foreach(archivo IN LISTS archivos)
    if(NOT archivo MATCHES "\\.h$")
        continue()
    endif()
    get_filename_component(nombre "${archivo}" NAME)
    modulo_de("${archivo}" modulo)
    if(DEFINED "cabecera_${nombre}" AND NOT "${cabecera_${nombre}}" STREQUAL "${modulo}")
        list(APPEND errores "${nombre} is in both ${cabecera_${nombre}} and ${modulo}")
    endif()
    set("cabecera_${nombre}" "${modulo}")
endforeach()

set(nucleo core transport records state realtime)
set(prohibidas_core ui app host)
set(prohibidas_records transport state realtime ui app host)
set(prohibidas_ui transport realtime host)
set(prohibidas_app host)

set(aristas 0)
foreach(archivo IN LISTS archivos)
    modulo_de("${archivo}" desde)
    if(desde STREQUAL "")
        continue()
    endif()
    if(desde STREQUAL "records")
        set(prohibidas ${prohibidas_records})
    elseif(desde IN_LIST nucleo)
        set(prohibidas ${prohibidas_core})
    elseif(desde STREQUAL "ui")
        set(prohibidas ${prohibidas_ui})
    elseif(desde STREQUAL "app")
        set(prohibidas ${prohibidas_app})
    else()
        set(prohibidas)
    endif()
    file(STRINGS "${archivo}" inclusiones REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    file(RELATIVE_PATH relativo "${FUENTE}" "${archivo}")
    foreach(linea IN LISTS inclusiones)
        if(NOT linea MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            continue()
        endif()
        set(incluido "${CMAKE_MATCH_1}")
        get_filename_component(nombre "${incluido}" NAME)
        # Generated files (moc output, the version and export headers) are nobody's.
        if(NOT DEFINED "cabecera_${nombre}")
            continue()
        endif()
        set(hacia "${cabecera_${nombre}}")
        if(NOT incluido STREQUAL nombre AND NOT hacia STREQUAL "host")
            list(APPEND errores "${relativo} includes \"${incluido}\": by file name alone")
        endif()
        math(EXPR aristas "${aristas} + 1")
        if(hacia IN_LIST prohibidas)
            list(APPEND errores "${relativo} (${desde}) includes \"${incluido}\" (${hacia})")
        endif()
    endforeach()
endforeach()

# Platform tests live in the per-platform files only.
foreach(archivo IN LISTS archivos)
    modulo_de("${archivo}" desde)
    get_filename_component(nombre "${archivo}" NAME_WE)
    if(desde STREQUAL "" OR desde STREQUAL "host" OR nombre MATCHES "_(linux|mac)$")
        continue()
    endif()
    file(STRINGS "${archivo}" pruebas
        REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)[ \t].*(Q_OS_|__linux__|__APPLE__|__GLIBC__)")
    if(pruebas)
        file(RELATIVE_PATH relativo "${FUENTE}" "${archivo}")
        list(APPEND errores "${relativo} tests the platform: ${pruebas}")
    endif()
endforeach()

if(aristas EQUAL 0)
    message(FATAL_ERROR "no include found under ${FUENTE}/src: wrong FUENTE?")
endif()
list(LENGTH errores n)
if(n GREATER 0)
    list(JOIN errores "\n  " texto)
    message(FATAL_ERROR "Forbidden include edges:\n  ${texto}")
endif()
message(STATUS "${aristas} include edges, none forbidden")
