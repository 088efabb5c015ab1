# rutvale_library(NAME DEPS...): a static library from every .cpp in the
# calling folder, with the repository root on the include path. A folder
# that holds only headers so far becomes an interface library.
function(rutvale_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${RUTVALE_GENERATED_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${RUTVALE_GENERATED_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# rutvale_test(FILE LIBS...): one GoogleTest program per test file.
function(rutvale_test file)
  get_filename_component(stem ${file} NAME_WE)
  get_filename_component(dir ${file} DIRECTORY)
  get_filename_component(folder ${dir} NAME)
  set(target test_${folder}_${stem})
  add_executable(${target} ${file})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    RUTVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RUTVALE_BINARY_DIR="${CMAKE_BINARY_DIR}"
    RUTVALE_GAME_DIR="${RUTVALE_GAME_DIR}")
  # The tests' environment goes in through the launcher: list-valued test
  # properties do not survive test discovery. ZK_HOME points at a folder that
  # does not exist, so the tests' own build folder is never a data folder.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home;GRIX_OPTIONS=[message-box:off];ZK_HOME=${CMAKE_BINARY_DIR}/test-zk-home-unset")
  # The platform tests drive one shared X server's keyboard, pointer and
  # focus: another test's window opening meanwhile would take their input.
  # The program's own tests play it with xdotool against wall-clock waits,
  # which a fully loaded machine stretches past them: they run alone too.
  set(serial)
  if(folder STREQUAL "platform" OR target STREQUAL "test_game_main_test")
    set(serial PROPERTIES RUN_SERIAL TRUE)
  endif()
  # Whole races of computer riders and the line builder's rides and test
  # races are minutes of simulation; on a loaded machine they take longer
  # than the suite's default limit.
  if(target STREQUAL "test_tools_race_runner_test" OR target STREQUAL "test_tools_track_lines_test")
    set(serial PROPERTIES TIMEOUT 900)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${folder}."
    ${serial})
endfunction()
