# kq308_add_i18n(<target> ROOT <repository> POT <template> PO <catalogues>... [NO_PSEUDO]):
# the text lookup (res/i18n) with the catalogues compiled into it, plus the
# pseudo-language made from the template (not with NO_PSEUDO: the web page,
# whose size counts, offers no pseudo-language). A function so that web/ (a CMake
# project of its own, built with Emscripten) and the tests' fixture
# catalogues make the same library as the program.
function(kq308_add_i18n target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PSEUDO" "ROOT;POT" "PO")
  set(_pseudo --pseudo ${arg_POT})
  if(arg_NO_PSEUDO)
    set(_pseudo)
  endif()
  find_program(KQ308_PYTHON3 NAMES python3 python REQUIRED)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_Catalogues.cpp)
  set(_generator ${arg_ROOT}/res/i18n/po2cpp.py)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${KQ308_PYTHON3} ${_generator} --output ${_out} ${_pseudo} ${arg_PO}
    DEPENDS ${_generator} ${arg_POT} ${arg_PO}
    COMMENT "Compiling the catalogues of ${target}"
    VERBATIM)
  add_library(${target} STATIC ${arg_ROOT}/res/i18n/Tr.cpp ${_out})
  target_include_directories(${target} PUBLIC ${arg_ROOT})
endfunction()
