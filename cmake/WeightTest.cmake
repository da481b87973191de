# weight_add_test(name SOURCES ... [LIBS ...] [GUI] [BOTH_ENGINES | SERVER_ONLY] [COST SECONDS])
# One test executable per test class (a class may span several files of its folder), run by CTest
# headless; GUI suites link the windows and get the offscreen platform. WEIGHT_TEST_DATA names the
# suite's folder of known-good files (tests/<subsystem>/data). A BOTH_ENGINES suite runs a second
# time as <name>_pg with its program folders on the throw-away PostgreSQL server of the run; a
# SERVER_ONLY suite runs on that server alone. COST, a suite's usual time, lets a parallel run start the
# long suites first even without the timings of an earlier run.
set(WEIGHT_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=120000;LANG=C.UTF-8")
set(WEIGHT_TEST_SERVER_STATE "${CMAKE_BINARY_DIR}/test-postgres.state")
# Server suites run in China's time zone, so a date-time the driver shifted between zones shows.
set(WEIGHT_TEST_SERVER_ENVIRONMENT
    "${WEIGHT_TEST_ENVIRONMENT};TZ=Asia/Shanghai;WEIGHT_TEST_POSTGRES=${WEIGHT_TEST_SERVER_STATE}")

function(weight_add_test name)
    cmake_parse_arguments(ARG "GUI;BOTH_ENGINES;SERVER_ONLY" "COST" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE weighttestsupport Qt6::Test ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE WEIGHT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE weightgui)
    endif()
    if(ARG_SERVER_ONLY)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES
            ENVIRONMENT "${WEIGHT_TEST_SERVER_ENVIRONMENT}"
            FIXTURES_REQUIRED test_postgres)
        return()
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${WEIGHT_TEST_ENVIRONMENT}")
    if(ARG_COST)
        set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
    if(ARG_BOTH_ENGINES)
        add_test(NAME ${name}_pg COMMAND ${name})
        set_tests_properties(${name}_pg PROPERTIES
            ENVIRONMENT "${WEIGHT_TEST_SERVER_ENVIRONMENT}"
            FIXTURES_REQUIRED test_postgres)
    endif()
endfunction()

# The server every _pg suite of the run shares; each program folder gets a database of its own.
function(weight_add_test_server)
    add_test(NAME test_postgres_start
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/pg-test-server.sh start ${WEIGHT_TEST_SERVER_STATE})
    set_tests_properties(test_postgres_start PROPERTIES FIXTURES_SETUP test_postgres)
    add_test(NAME test_postgres_stop
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/pg-test-server.sh stop ${WEIGHT_TEST_SERVER_STATE})
    set_tests_properties(test_postgres_stop PROPERTIES FIXTURES_CLEANUP test_postgres)
endfunction()
