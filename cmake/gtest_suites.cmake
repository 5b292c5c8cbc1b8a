# Writes the CTest file of one test binary: one test per GoogleTest suite,
# running that suite's tests in one process (--gtest_filter=<suite>.*).
# A test per process paid the binary's start-up (the sanitizers' set-up of a
# large binary, about half a second of CPU) for every test.
#
# Called after each link with TEST_EXECUTABLE, CTEST_FILE, TEST_PREFIX,
# TEST_TIMEOUT and TEST_WORKING_DIRECTORY.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result
                TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Nie udało się wypisać testów ${TEST_EXECUTABLE}: ${result}\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # Suite lines start at the margin and end with a dot (before an optional
  # "  # TypeParam = ..." comment); test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([=[${TEST_PREFIX}${suite}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${TEST_PREFIX}${suite}]=] PROPERTIES TIMEOUT ${TEST_TIMEOUT} "
      "WORKING_DIRECTORY [==[${TEST_WORKING_DIRECTORY}]==])\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
