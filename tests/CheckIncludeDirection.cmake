cmake_minimum_required(VERSION 3.25)
# Each folder includes only the folders below it (see CONTRIBUTING.md):
# image and device never each other (they meet in flash), ui never device or
# image, flash never cli, ui or app, cli never ui, platform nothing of ours.
#   cmake -DSOURCE_DIR=<repository> -P CheckIncludeDirection.cmake
set(_allowed_platform platform)
set(_allowed_res res)
set(_allowed_image image platform)
set(_allowed_device device platform)
set(_allowed_ui ui res platform)
set(_allowed_flash flash image device platform)
set(_allowed_cli cli flash image device res platform)
set(_allowed_app app ui flash image device res platform)
set(_allowed_web web flash image device platform)
set(_ours platform res image device flash ui cli app web tests bench)
# The page takes its texts from the same lookup as the programs (res/i18n).
list(APPEND _allowed_web res)

set(_violations "")
foreach(folder platform res image device flash ui cli app web)
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.in)
  foreach(file ${_files})
    set(_allowed ${_allowed_${folder}})
    file(STRINGS ${SOURCE_DIR}/${file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${_includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _path "${line}")
      string(REGEX MATCH "^[^/]+" _top "${_path}")
      if(NOT _path MATCHES "/" OR NOT _top IN_LIST _ours)
        continue()  # a file beside it, or a generated one (version.h)
      endif()
      if(NOT _top IN_LIST _allowed)
        string(APPEND _violations "  ${file} includes \"${_path}\" (${folder}/ may include: ${_allowed})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "includes against the direction of dependencies:\n${_violations}")
endif()
message(STATUS "every include follows the direction of dependencies")
