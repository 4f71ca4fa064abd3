# nuv_add_gtest(NAME SOURCES src... LIBS lib...)
# One test executable under CTest; it runs with the build's bin/ as working directory.
# The longest takes under 20 s on two loaded cores with the sanitizers: one that
# hangs fails after NUV_TEST_TIMEOUT seconds instead of holding the suite.
set(NUV_TEST_TIMEOUT 180 CACHE STRING "Seconds after which CTest ends a test executable")
function(nuv_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main
                                          GTest::gmock)
    target_compile_definitions(${name} PRIVATE NUV_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                               NUV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(WIN32)
        # Static like the programs: the test runs under wine with nothing beside it.
        target_link_options(${name} PRIVATE -static)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    # Journals of in-process receptions go to the build tree, not the user's home.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${NUV_TEST_TIMEOUT}
                         ENVIRONMENT "NUV_STATE_DIR=${CMAKE_BINARY_DIR}/test-state/${name}")
endfunction()

# nuv_add_fuzzer(NAME SOURCES src... LIBS lib...)
function(nuv_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
