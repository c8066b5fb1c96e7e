# The macOS bundle's icon, checked where it cannot be used: the icon tool writes
# the .icns, and libicns (icnsutils) must read every element and decode the large
# PNG images out of it.
#   cmake -DICONOS=<corvana_iconos> -DORIGEN=<icono.svg> -DICNS2PNG=<icns2png>
#         -DSALIDA=<folder> -P icns.cmake
file(REMOVE_RECURSE "${SALIDA}")
file(MAKE_DIRECTORY "${SALIDA}")
set(icns "${SALIDA}/Corvana_Ruviroda.icns")
execute_process(COMMAND "${ICONOS}" --icns "${ORIGEN}" "${icns}" COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND "${ICNS2PNG}" -l "${icns}"
    OUTPUT_VARIABLE lista ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
# The application icon's standard set, 16 to 512 points at 1x and 2x.
foreach(tipo icp4 ic11 icp5 ic12 ic07 ic13 ic08 ic14 ic09 ic10)
    string(FIND "${lista}" "'${tipo}'" donde)
    if(donde LESS 0)
        message(FATAL_ERROR "falta el elemento ${tipo}:\n${lista}")
    endif()
endforeach()
if(NOT lista MATCHES "10 elements total")
    message(FATAL_ERROR "elementos de más o de menos:\n${lista}")
endif()

execute_process(COMMAND "${ICNS2PNG}" -x -o "${SALIDA}" "${icns}"
    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(lado 256 512 1024)
    if(NOT EXISTS "${SALIDA}/Corvana_Ruviroda_${lado}x${lado}x32.png")
        message(FATAL_ERROR "libicns no leyó la imagen de ${lado} px")
    endif()
endforeach()
