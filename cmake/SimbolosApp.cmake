# cmake -DBIBLIOTECA=<libcorvana_app.so> -DNM=<nm> -P SimbolosApp.cmake
# Fails unless the application library's dynamic symbol table holds exactly the
# functions of app.h (besides the linker's own section markers).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${NM}" -D --defined-only -C "${BIBLIOTECA}"
    OUTPUT_VARIABLE salida RESULT_VARIABLE estado)
if(NOT estado EQUAL 0)
    message(FATAL_ERROR "nm failed on ${BIBLIOTECA}")
endif()

string(REPLACE "\n" ";" lineas "${salida}")
set(esperados "corvana::ejecutar(int, char**)" "corvana::reabrir()")
set(vistos)
set(ajenos)
foreach(linea IN LISTS lineas)
    if(NOT linea MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
        continue()
    endif()
    set(nombre "${CMAKE_MATCH_1}")
    if(nombre IN_LIST esperados)
        list(APPEND vistos "${nombre}")
    elseif(NOT nombre MATCHES "^(_edata|_end|__bss_start)$")
        list(APPEND ajenos "${nombre}")
    endif()
endforeach()

list(LENGTH ajenos n)
if(n GREATER 0)
    list(JOIN ajenos "\n  " texto)
    message(FATAL_ERROR "exported beyond app.h (${n}):\n  ${texto}")
endif()
foreach(nombre IN LISTS esperados)
    if(NOT nombre IN_LIST vistos)
        message(FATAL_ERROR "not exported: ${nombre}")
    endif()
endforeach()
message(STATUS "exports: ${vistos}")
