# Every compilation goes through ccache when it is installed, so that a build
# folder made anew, another build type or another clone recompiles only what
# changed. -DCMAKE_<LANG>_COMPILER_LAUNCHER= (empty) or CCACHE_DISABLE=1 turns
# it off; scripts/test sets the cache's options in the environment.
find_program(KQ308_CCACHE ccache)
if(KQ308_CCACHE)
  get_property(_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  foreach(_lang IN ITEMS C CXX)
    if(_lang IN_LIST _languages AND NOT DEFINED CMAKE_${_lang}_COMPILER_LAUNCHER)
      set(CMAKE_${_lang}_COMPILER_LAUNCHER ${KQ308_CCACHE} CACHE STRING "the ${_lang} compiler's launcher (ccache)")
    endif()
  endforeach()
endif()
