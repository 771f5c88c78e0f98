# The Windows tool (crypt32) writes the very listings the Linux tool (OpenSSL)
# writes, over a generated set that reaches every corner of decoding and over
# the system's trust store. Counts only by the files the programs wrote: under
# Wine a crashed program can end with 0.
# Fact by fact too, since a listing does not show all (a string's kind, the
# DER kept). Then certificates with damage made from the trust store: each
# gives the same bytes on both, or is refused by both.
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
execute_process(COMMAND ${MAKE_CERTS} ${WORK}/set ${TRUST_STORE} RESULT_VARIABLE status)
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

# What is not DER (a serial number with a needless leading byte, a UTF8String
# that is not UTF-8), and what parses but lacks a part or has one of the wrong
# type: both refuse it, plainly.
foreach(run "linux;${LINUX_TOOL}" "windows;${WINE}|${TOOL}")
  list(POP_FRONT run side)
  execute_process(COMMAND ${CMAKE_COMMAND} -DRUN=${run} -DFOLDER=${WORK}/set/refused-by-both
                          -DWORK=${WORK}/${side}/refused-by-both -P ${CMAKE_CURRENT_LIST_DIR}/refused.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${side} tool:\n${out}")
  endif()
endforeach()

# The damaged set: one run of each tool over all of it, then input by input.
file(GLOB damaged ${WORK}/set/damaged/*.der)
execute_process(COMMAND ${LINUX_TOOL} --listing -o ${WORK}/linux/damaged/ ${damaged} OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINE} ${TOOL} --listing -o ${WORK}/windows/damaged/ ${damaged} OUTPUT_QUIET
                ERROR_VARIABLE windows_err)
set(same 0)
set(refused 0)
set(faults "")
foreach(input IN LISTS damaged)
  get_filename_component(stem ${input} NAME_WE)
  set(linux ${WORK}/linux/damaged/${stem}.pem)
  set(windows ${WORK}/windows/damaged/${stem}.pem)
  if(EXISTS ${linux} AND EXISTS ${windows})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${linux} ${windows} RESULT_VARIABLE differ)
    if(differ EQUAL 0)
      math(EXPR same "${same} + 1")
    else()
      string(APPEND faults "  ${stem}: other bytes\n")
    endif()
  elseif(EXISTS ${linux})
    string(APPEND faults "  ${stem}: refused by the Windows tool alone\n")
  elseif(EXISTS ${windows})
    string(APPEND faults "  ${stem}: refused by the Linux tool alone\n")
  else()
    # Refused by both, and the Windows tool said so.
    string(FIND "${windows_err}" "${stem}.der" said)
    if(said LESS 0)
      string(APPEND faults "  ${stem}: refused by the Windows tool without a word\n")
    else()
      math(EXPR refused "${refused} + 1")
    endif()
  endif()
endforeach()
list(LENGTH damaged count)
string(REGEX MATCHALL "\n" lines "${faults}")
list(LENGTH lines differing)
message(STATUS "damaged: ${count} certificates, ${same} the same bytes on both, ${refused} refused by both, "
               "${differing} differ")
if(count LESS 300 OR NOT faults STREQUAL "")
  message(FATAL_ERROR "damaged: the tools disagree (${WORK}/linux/damaged and ${WORK}/windows/damaged):\n${faults}")
endif()
