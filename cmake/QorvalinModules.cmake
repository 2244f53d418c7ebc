# Each folder under src/ is one static library (qv_<name>) that declares the
# libraries it includes from; the windows live in their own folder, src/gui/.
# Sources are globbed, so a new file needs no CMake edit.

set(QV_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)

function(qv_core_module name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${QV_SRC_ROOT}/${dir}/*.cpp ${QV_SRC_ROOT}/${dir}/*.h)
  add_library(qv_${name} STATIC ${srcs})
  target_include_directories(qv_${name} PUBLIC ${QV_SRC_ROOT})
  target_link_libraries(qv_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  target_compile_options(qv_${name} PRIVATE -Wall -Wextra)
  set_target_properties(qv_${name} PROPERTIES AUTOMOC ON)
  set_property(GLOBAL APPEND PROPERTY QV_CORE_MODULES qv_${name})
endfunction()

# tests/<dir>/*.cpp -> one GoogleTest program per module
function(qv_test_module name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} qv_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    QV_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata"
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
  # The three variables form one ENVIRONMENT value, but gtest_discover_tests
  # hands its property list through the post-build command line and several
  # list expansions, each eating one level of escapes: unescaped, only the first
  # variable reached ENVIRONMENT and the others were taken for property names.
  # Eight backslashes per separator survive to a plain ";" in the test file.
  set(test_env "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QV_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" test_env "${test_env}")
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${test_env}")
endfunction()
