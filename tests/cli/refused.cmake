# Every file in FOLDER is refused by the tool, plainly: status 1, one line on
# standard error naming the file and saying why, no listing written. A crash
# (a signal, or under Wine an exit with another status) fails.
#   cmake -DRUN=pemfields|or|wine64|pemfields.exe -DFOLDER=folder -DWORK=folder -P refused.cmake
# RUN separates its words with |, since CTest would split a ;-list.
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" run "${RUN}")
file(GLOB inputs LIST_DIRECTORIES false ${FOLDER}/*)
list(LENGTH inputs count)
if(count EQUAL 0)
  message(FATAL_ERROR "nothing to refuse in ${FOLDER}")
endif()
foreach(input IN LISTS inputs)
  get_filename_component(stem ${input} NAME_WE)
  file(REMOVE_RECURSE ${WORK})
  execute_process(COMMAND ${run} --listing -o ${WORK}/ ${input} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" err "${err}")
  if(NOT status EQUAL 1 OR NOT err MATCHES "^pemfields: [^\n]*${stem}[^\n]*: [^\n]+\n$" OR EXISTS ${WORK}/${stem}.pem)
    message(FATAL_ERROR "${RUN} did not refuse ${input} plainly (status ${status}):\n${err}")
  endif()
  message(STATUS "${stem}: ${err}")
endforeach()
message(STATUS "${count} files refused, each with its reason")
