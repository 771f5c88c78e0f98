# Runs a GoogleTest program under an emulator and passes only on the program's
# own full report: under Wine a crashed program can exit 0, so the status
# proves nothing. The expected tests are the ones the program lists itself;
# the XML report written at its normal end must name each of them as run and
# completed, with no failure. A missing report fails, whatever the status.
#
#   cmake -DEMULATOR=wine64|-flag -DPROGRAM=path -DREPORT=name.xml -P run_emulated.cmake
#
# EMULATOR separates its words with |, since CTest would split a ;-list.
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE "${REPORT}")  # a report left by an earlier run proves nothing

execute_process(COMMAND ${emulator} ${PROGRAM} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REPLACE "\r" "" listing "${listing}")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(expected "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][^ ]*\\.)( .*)?$")  # "Suite." or "Prefix/Suite.  # TypeParam = ..."
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND suite)  # "  Name" or "  Name/0  # GetParam() = ..."
    list(APPEND expected "${suite}${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH expected count)
if(NOT status EQUAL 0 OR count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests listed no tests (status ${status}):\n${listing}")
endif()

execute_process(COMMAND ${emulator} ${PROGRAM} --gtest_output=xml:${REPORT} RESULT_VARIABLE status)
if(NOT EXISTS "${REPORT}")
  message(FATAL_ERROR "${PROGRAM} ended (status ${status}) without its report: it did not run to its end")
endif()
file(READ "${REPORT}" xml)
if(NOT xml MATCHES "</testsuites>[ \r\n]*$")
  message(FATAL_ERROR "${PROGRAM}'s report ${REPORT} is cut short")
endif()
if(NOT xml MATCHES "<testsuites tests=\"${count}\" failures=\"0\" disabled=\"0\" errors=\"0\"")
  string(REGEX MATCH "<testsuites [^>]*>" root "${xml}")
  message(FATAL_ERROR "${PROGRAM} lists ${count} tests; its report says ${root}")
endif()
string(REGEX MATCHALL "<testcase [^>]*>" cases "${xml}")
set(completed "")
foreach(case IN LISTS cases)
  if(case MATCHES "name=\"([^\"]*)\".* status=\"run\" result=\"completed\".* classname=\"([^\"]*)\"")
    list(APPEND completed "${CMAKE_MATCH_2}.${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(test IN LISTS expected)
  if(NOT test IN_LIST completed)
    message(FATAL_ERROR "${PROGRAM}'s report does not name ${test} as run and completed")
  endif()
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} reported every test passed but ended with status ${status}")
endif()
message(STATUS "${PROGRAM}: ${count} of ${count} tests run and passed, by its own report")
