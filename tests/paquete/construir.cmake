# Builds the Debian package as a release does, in a build folder of its own:
#   cmake -DFUENTE=<source> -DDESTINO=<build folder> -P construir.cmake
# Release build without the tests, then cpack. Reconfigures and rebuilds only what
# changed (ccache keeps repeated runs cheap); the previous package is removed first,
# so that a failed run never leaves an old package to be tested.
foreach(variable FUENTE DESTINO)
    if(NOT ${variable})
        message(FATAL_ERROR "falta -D${variable}=...")
    endif()
endforeach()

file(GLOB anteriores "${DESTINO}/*.deb")
if(anteriores)
    file(REMOVE ${anteriores})
endif()

function(correr)
    string(JOIN " " texto ${ARGN})
    message(STATUS "${texto}")
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${DESTINO}" RESULT_VARIABLE resultado)
    if(NOT resultado EQUAL 0)
        message(FATAL_ERROR "falló (${resultado}): ${texto}")
    endif()
endfunction()

file(MAKE_DIRECTORY "${DESTINO}")
correr("${CMAKE_COMMAND}" -S "${FUENTE}" -B "${DESTINO}" -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DCORVANA_TESTS=OFF -DCORVANA_BENCH=OFF)
correr("${CMAKE_COMMAND}" --build "${DESTINO}" -j2)
correr("${CMAKE_CPACK_COMMAND}" -G DEB)

file(GLOB paquetes "${DESTINO}/*.deb")
list(LENGTH paquetes cuantos)
if(NOT cuantos EQUAL 1)
    message(FATAL_ERROR "se esperaba un paquete en ${DESTINO}, hay ${cuantos}")
endif()
message(STATUS "paquete: ${paquetes}")
