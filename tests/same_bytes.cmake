# The Windows tool (crypt32) writes the very listings the Linux tool (OpenSSL)
# writes, over a generated set that reaches every corner of decoding and over
# the system's trust store. Counts only by the files the programs wrote: under
# Wine a crashed program can end with 0.
# Fact by fact too, since a listing does not show all (a string's kind, the
# DER kept).
# cmake -DTOOL=pemfields.exe -DWINE=wine64 -DLINUX_TOOL=pemfields -DMAKE_CERTS=make_certs
#       -DDUMP_FACTS=dump_facts.exe -DLINUX_DUMP_FACTS=dump_facts -DTRUST_STORE=/etc/ssl/certs -DWORK=folder
#       -P same_bytes.cmake
foreach(program LINUX_TOOL MAKE_CERTS LINUX_DUMP_FACTS)
  if(NOT EXISTS "${${program}}")
    message(FATAL_ERROR "${${program}} is missing: build the dev preset first (tests/all.sh does), "
                        "or set PEMFIELDS_${program} to the native program")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${MAKE_CERTS} ${WORK}/set RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_certs failed: ${status}")
endif()
file(GLOB generated LIST_DIRECTORIES false ${WORK}/set/*)
file(GLOB trust_store ${TRUST_STORE}/*.pem)
list(LENGTH trust_store count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} certificates in ${TRUST_STORE}: is ca-certificates installed?")
endif()

function(compare set)
  set(inputs ${ARGN})
  execute_process(COMMAND ${LINUX_TOOL} --listing -o ${WORK}/linux/${set}/ ${inputs}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the Linux tool failed on the ${set} set (${status}):\n${err}")
  endif()
  execute_process(COMMAND ${WINE} ${TOOL} --listing -o ${WORK}/windows/${set}/ ${inputs}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(GLOB expected RELATIVE ${WORK}/linux/${set} ${WORK}/linux/${set}/*)
  file(GLOB written RELATIVE ${WORK}/windows/${set} ${WORK}/windows/${set}/*)
  list(LENGTH expected count)
  set(faults "")
  foreach(file IN LISTS expected)
    if(NOT EXISTS ${WORK}/windows/${set}/${file})
      string(APPEND faults "  ${file}: not written\n")
    else()
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/linux/${set}/${file}
                              ${WORK}/windows/${set}/${file} RESULT_VARIABLE differ)
      if(NOT differ EQUAL 0)
        string(APPEND faults "  ${file}: other bytes\n")
      endif()
    endif()
  endforeach()
  list(REMOVE_ITEM written ${expected})
  foreach(file IN LISTS written)
    string(APPEND faults "  ${file}: written by the Windows tool alone\n")
  endforeach()
  if(NOT faults STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${set}: the Windows tool's listings differ from the Linux tool's "
                        "(${WORK}/linux/${set} and ${WORK}/windows/${set}):\n${faults}stderr:\n${err}")
  endif()
  message(STATUS "${set}: ${count} listings, the same bytes on both")
endfunction()

function(compare_facts set folder)
  execute_process(COMMAND ${LINUX_DUMP_FACTS} ${folder} OUTPUT_VARIABLE linux COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${WINE} ${DUMP_FACTS} ${folder} OUTPUT_VARIABLE windows)
  string(REPLACE "\r\n" "\n" windows "${windows}")  # standard output in text mode
  file(WRITE ${WORK}/facts/${set}-linux.txt "${linux}")
  file(WRITE ${WORK}/facts/${set}-windows.txt "${windows}")
  if(NOT linux MATCHES "block 1\nkind" OR NOT linux MATCHES "\nend\n$")
    message(FATAL_ERROR "the Linux dump_facts gave no facts for the ${set} set:\n${linux}")
  endif()
  if(NOT linux STREQUAL windows)
    string(REGEX MATCHALL "[^\n]*\n" linux_lines "${linux}")
    string(REGEX MATCHALL "[^\n]*\n" windows_lines "${windows}")
    list(LENGTH windows_lines written)
    set(line 0)
    foreach(expected IN LISTS linux_lines)
      if(line EQUAL written)
        break()
      endif()
      list(GET windows_lines ${line} got)
      if(NOT got STREQUAL expected)
        break()
      endif()
      math(EXPR line "${line} + 1")
    endforeach()
    math(EXPR line "${line} + 1")
    message(FATAL_ERROR "${set}: crypt32's facts differ from OpenSSL's from line ${line} of "
                        "${WORK}/facts/${set}-windows.txt and -linux.txt")
  endif()
  string(REGEX MATCHALL "\nkind " objects "${linux}")
  list(LENGTH objects count)
  message(STATUS "${set}: ${count} objects, the same facts on both")
endfunction()

compare(generated ${generated})
compare(trust-store ${trust_store})
compare_facts(generated ${WORK}/set)
compare_facts(trust-store ${TRUST_STORE})

# A date before 1601 has no Windows FILETIME: the tool refuses it, says why,
# and writes nothing.
execute_process(COMMAND ${WINE} ${TOOL} --listing -o ${WORK}/windows/refused/ ${WORK}/set/refused-on-windows/dates-1500.pem
                ERROR_VARIABLE err)
string(FIND "${err}" "before 1601" at)
if(at LESS 0 OR EXISTS ${WORK}/windows/refused/dates-1500.pem)
  message(FATAL_ERROR "a date in 1500 was not refused with its reason:\n${err}")
endif()

# What is not DER (a serial number with a needless leading byte, a UTF8String
# that is not UTF-8): both refuse it.
file(GLOB refused ${WORK}/set/refused-by-both/*)
foreach(input IN LISTS refused)
  get_filename_component(stem ${input} NAME_WE)
  foreach(run "linux;${LINUX_TOOL}" "windows;${WINE};${TOOL}")
    list(POP_FRONT run side)
    execute_process(COMMAND ${run} --listing -o ${WORK}/${side}/refused-by-both/ ${input} ERROR_VARIABLE err)
    if(err STREQUAL "" OR EXISTS ${WORK}/${side}/refused-by-both/${stem}.pem)
      message(FATAL_ERROR "the ${side} tool did not refuse ${input}:\n${err}")
    endif()
  endforeach()
endforeach()
