# Shared helpers of the build.

# Every folder below DIR that holds a CMakeLists.txt is a component of its own.
function(halvane_add_component_dirs dir)
  file(GLOB children RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# halvane_unit_test(NAME SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest executable; each test case becomes a CTest test labelled "unit".
function(halvane_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} halvane_build_settings GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    HALVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HALVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()
