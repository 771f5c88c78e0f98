# Runs the tool under an emulator over the sample listings and passes only on
# its whole report, since under Wine a crashed program can exit 0: a JSON
# array with an object per sample, each naming the file and then every field
# of the catalogue (the names as the tool's own help lists them), none of
# them failed.
#
#   cmake -DEMULATOR=wine64|-flag -DTOOL=path -DEXAMPLES=folder -P run_tool_emulated.cmake
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(GLOB samples "${EXAMPLES}/*.pem")
list(LENGTH samples expected)
# The help's field table: "   0  Version       number", a row per field.
execute_process(COMMAND ${emulator} ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE help_status)
string(REGEX MATCHALL "\n +[0-9]+  [A-Za-z]+ +(number|date|text)" rows "${help}")
set(field_names "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n +[0-9]+  ([A-Za-z]+) .*$" "\\1" name "${row}")
  list(APPEND field_names "${name}")
endforeach()
list(LENGTH field_names field_count)
if(expected EQUAL 0 OR field_count EQUAL 0)
  message(FATAL_ERROR "no samples in ${EXAMPLES} or no fields in ${TOOL} --help (status ${help_status}):\n${help}")
endif()

execute_process(COMMAND ${emulator} ${TOOL} --json ${samples} OUTPUT_VARIABLE report RESULT_VARIABLE status)
string(JSON files ERROR_VARIABLE error LENGTH "${report}" files)
if(error)
  message(FATAL_ERROR "${TOOL} (status ${status}) wrote no whole JSON report: ${error}\n${report}")
endif()
if(NOT files EQUAL expected)
  message(FATAL_ERROR "${TOOL} reported ${files} files of ${expected}")
endif()
math(EXPR last "${files} - 1")
foreach(i RANGE ${last})
  list(GET samples ${i} sample)
  string(JSON file GET "${report}" files ${i} file)
  string(JSON keys LENGTH "${report}" files ${i} fields)
  if(NOT file STREQUAL sample OR NOT keys EQUAL field_count)
    message(FATAL_ERROR "${TOOL}: entry ${i} is ${file} with ${keys} fields, expected ${sample} with ${field_count}")
  endif()
  foreach(name IN LISTS field_names)
    string(JSON type ERROR_VARIABLE missing TYPE "${report}" files ${i} fields "${name}" error)
    if(missing)
      message(FATAL_ERROR "${TOOL}: ${sample}: no ${name} in its report")
    endif()
    if(NOT type STREQUAL "NULL")
      string(JSON failure GET "${report}" files ${i} fields "${name}" error)
      message(FATAL_ERROR "${TOOL}: ${sample}: ${name} failed: ${failure}")
    endif()
  endforeach()
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} wrote its whole report but ended with status ${status}")
endif()

# Wildcards as a Windows shell leaves them: the tool expands *.pem itself,
# sorted, and keeps a quoted name with a star as written. Both streams end
# their lines with LF alone.
set(scratch "${CMAKE_CURRENT_BINARY_DIR}/wildcards")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")
set(names "")
foreach(sample IN LISTS samples)
  get_filename_component(name "${sample}" NAME)
  file(COPY "${sample}" DESTINATION "${scratch}")
  list(APPEND names "${name}")
endforeach()
file(COPY_FILE "${sample}" "${scratch}/my site.pem")
list(APPEND names "my site.pem")
list(SORT names CASE INSENSITIVE)
execute_process(COMMAND ${emulator} ${TOOL} -f Version *.pem WORKING_DIRECTORY "${scratch}"
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
string(REGEX MATCHALL "[^\n]*\.pem\r?\n  Version" rows "${listed}")
list(TRANSFORM rows REPLACE "\r?\n  Version$" "")
if(NOT status EQUAL 0 OR NOT rows STREQUAL names)
  message(FATAL_ERROR "${TOOL} -f Version *.pem (status ${status}) read ${rows}, not ${names}:\n${listed}${errors}")
endif()
execute_process(COMMAND ${emulator} ${TOOL} -f Version "my *.pem" WORKING_DIRECTORY "${scratch}"
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT errors STREQUAL "pemfields: my *.pem: No such file or directory\n")
  message(FATAL_ERROR "${TOOL} -f Version \"my *.pem\" (status ${status}) did not keep the quoted name:\n${listed}${errors}")
endif()
if(listed MATCHES "\r")
  message(FATAL_ERROR "${TOOL}: CR LF on standard output:\n${listed}")
endif()
# A reader that stops early (head) ends the run quietly with status 0, as on
# Linux: 5,000 files print more than a pipe holds, so the tool is still
# writing when the pipe closes.
list(GET samples 0 sample)
execute_process(COMMAND bash -c "mkdir many && for i in $(seq 5000); do cp \"$1\" many/$i.pem; done &&
                                 set -o pipefail && \"\${@:2}\" -f 0 many 2>err | head -c 1 >/dev/null; echo $?; cat err"
                        _ "${sample}" ${emulator} ${TOOL}
                WORKING_DIRECTORY "${scratch}" OUTPUT_VARIABLE piped)
string(REGEX REPLACE "\n.*" "" piped_status "${piped}")
if(NOT piped_status STREQUAL "0" OR piped MATCHES "cannot write")
  message(FATAL_ERROR "${TOOL} behind a pipe that head closed:\n${piped}")
endif()
# A console: under a terminal (script's) Wine gives the tool a console, where
# a UTF-8 name must show as itself, not as its bytes read in the console's
# code page ("Ã©" for "é").
find_program(SCRIPT script REQUIRED)
file(MAKE_DIRECTORY "${scratch}/console")
file(COPY_FILE "${sample}" "${scratch}/console/été.pem")
set(command "")
foreach(word IN LISTS emulator ITEMS "${TOOL}" -f 0 console)
  string(APPEND command " '${word}'")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LANG=C.UTF-8 ${SCRIPT} -qec "${command}" /dev/null
                WORKING_DIRECTORY "${scratch}" OUTPUT_VARIABLE shown)
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[0-9;?]*[A-Za-z]" "" shown "${shown}")
if(NOT shown MATCHES "console.été\\.pem")
  message(FATAL_ERROR "${TOOL} on a console did not show the UTF-8 name:\n${shown}")
endif()
message(STATUS "${TOOL}: every field of ${files} samples, by its own report; *.pem expanded, a quoted star kept; "
               "a closed pipe ends with 0; a UTF-8 name shown right on a console")
