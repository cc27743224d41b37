# Fails when a program imports a DLL that Windows does not ship: the programs
# must run from a bare folder (static libstdc++, libgcc and winpthread).
# cmake -DOBJDUMP=... -DPROGRAM=... -P CheckImports.cmake
cmake_minimum_required(VERSION 3.25)
# bcrypt: the random record ids (BCryptGenRandom), in every Windows since Vista.
set(system_dlls advapi32 bcrypt comctl32 comdlg32 gdi32 hid kernel32 msvcrt ole32 oleaut32 setupapi shell32 user32
    winmm version)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
foreach(line ${imports})
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" name "${dll}")
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "${PROGRAM} needs ${dll}, which Windows does not ship")
  endif()
  message(STATUS "${dll}")
endforeach()
