# Helpers shared by the subsystem folders.

# vdl_subsystem(<target> [DIRS <subfolder>...] [MEDIA_DIRS <subfolder>...] [LIBS <lib>...])
# One static library from the .cpp files of the calling folder (and the named subfolders).
# MEDIA_DIRS are only compiled when VDL_WITH_MEDIA is on.
function(vdl_subsystem target)
  cmake_parse_arguments(ARG "" "" "DIRS;MEDIA_DIRS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d ${ARG_DIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  if(VDL_WITH_MEDIA)
    foreach(d ${ARG_MEDIA_DIRS})
      file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
      list(APPEND srcs ${more})
    endforeach()
  endif()
  if(NOT srcs)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${empty} "// ${target} has no sources yet.\n")
    set(srcs ${empty})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# vdl_emulator_fixup(<target>)
# A program that the PowerPC build runs under qemu-ppc gets the ISA 3.0 FPSCR moves of the C
# library's maths functions rewritten into the plain form older processors execute
# (cmake/ppc-fpscr-fixup.pl); qemu-ppc would stop on them with an illegal instruction.
function(vdl_emulator_fixup target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "powerpc")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND perl ${PROJECT_SOURCE_DIR}/cmake/ppc-fpscr-fixup.pl $<TARGET_FILE:${target}> VERBATIM)
  endif()
endfunction()

# vdl_test(<subsystem> LIBS <lib>...)
# One GoogleTest program per subsystem from tests/<subsystem>/*.cpp (and media/*.cpp in builds with
# the media libraries); every test case runs
# in its own process (the engine keeps global state).
function(vdl_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;MEDIA_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  # tests/<name>/media/ holds the cases that need SDL or codec libraries.
  if(VDL_WITH_MEDIA)
    file(GLOB media_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/media/*.cpp)
    list(APPEND srcs ${media_srcs})
  endif()
  if(NOT srcs)
    return()
  endif()
  set(libs ${ARG_LIBS})
  if(VDL_WITH_MEDIA)
    list(APPEND libs ${ARG_MEDIA_LIBS})
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE vdl_fixtures ${libs} GTest::gtest GTest::gmock GTest::gtest_main)
  vdl_emulator_fixup(test_${name})
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300)
endfunction()
