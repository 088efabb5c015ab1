# cmake -DROOT=<source tree> -P check_floors.cmake
#
# The code stands in floors, bottom up; an include never names a header of
# a floor above the including file's own. Files of one floor may include
# each other (race/, net/ and editor/ stand side by side; so do the menu
# screens and game/). Fails listing every include that reaches up.
#
#   0 platform/   1 base/   2 gfx/   3 terrain/   4 bike/
#   5 the settings: menu/option, menu/config, menu/stability, menu/skin
#   6 race/ net/ editor/
#   7 the rest of menu/, game/
#   8 tools/ bench/
cmake_minimum_required(VERSION 3.24)
if(NOT ROOT)
  message(FATAL_ERROR "check_floors: ROOT is not set")
endif()

set(floor_platform 0)
set(floor_base 1)
set(floor_gfx 2)
set(floor_terrain 3)
set(floor_bike 4)
set(floor_race 6)
set(floor_net 6)
set(floor_editor 6)
set(floor_game 7)
set(floor_tools 8)
set(floor_bench 8)
set(settings_nouns option config stability skin)

# The floor of a path relative to the tree ("terrain/track.cpp",
# "menu/config.h"); empty for anything outside the floors.
function(floor_of path out)
  string(REGEX MATCH "^([a-z_]+)/(.*)$" found "${path}")
  set(result "")
  if(found)
    set(folder ${CMAKE_MATCH_1})
    set(rest ${CMAKE_MATCH_2})
    if(folder STREQUAL "menu")
      get_filename_component(noun ${rest} NAME_WE)
      if(noun IN_LIST settings_nouns)
        set(result 5)
      else()
        set(result 7)
      endif()
    elseif(DEFINED floor_${folder})
      set(result ${floor_${folder}})
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(folders platform base gfx terrain bike menu race net editor game tools bench)
set(files)
foreach(folder ${folders})
  file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  list(APPEND files ${found})
endforeach()

set(reaches 0)
foreach(file ${files})
  floor_of(${file} own)
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    floor_of(${header} theirs)
    if(NOT theirs STREQUAL "" AND theirs GREATER own)
      message("${file} (floor ${own}) includes ${header} (floor ${theirs})")
      math(EXPR reaches "${reaches} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "check_floors: no source files under ${ROOT}")
endif()
if(reaches GREATER 0)
  message(FATAL_ERROR "${reaches} include(s) reach up a floor")
endif()
message("check_floors: ${checked} files, every include points down or sideways")
