# kq308.exe takes a file argument that begins with '/' as a file: Windows-style
# "/option" parsing would take "/path/fw.bin" for an unknown option.
# Run with -DEMULATOR=... -DKQ308=kq308.exe -DSAMPLES=res/samples -DWORK=dir.
# Under Wine a path beginning with '/' names the current drive's root (Z:, the
# Unix root), so the absolute Unix paths below are Windows paths too.

function(run expected_exit)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env KQ308_VIRTUAL_DEVICE= ${EMULATOR} ${KQ308} ${ARGN}
                  RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")  # msvcrt writes CR LF to pipes
  if(NOT exit STREQUAL expected_exit)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "kq308 ${command}: exit ${exit}, expected ${expected_exit}\nstdout: ${out}\nstderr: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(0 checksum ${SAMPLES}/demo.bin)
if(NOT out STREQUAL "C4DC\n")
  message(FATAL_ERROR "checksum ${SAMPLES}/demo.bin printed '${out}', expected C4DC")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(0 convert ${SAMPLES}/demo.hex ${WORK}/out.bin --format hex)
file(SHA256 ${SAMPLES}/demo.bin want)
file(SHA256 ${WORK}/out.bin got)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "convert ${SAMPLES}/demo.hex ${WORK}/out.bin did not write demo.bin's bytes")
endif()

# No device (an empty device list): the file is read and named before the device search fails.
run(3 download ${SAMPLES}/demo.bin)
if(NOT out MATCHES "^Image: ${SAMPLES}/demo.bin, checksum C4DC\n")
  message(FATAL_ERROR "download ${SAMPLES}/demo.bin did not take the file: '${out}'")
endif()
