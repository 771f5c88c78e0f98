# Plants a fault in a copy of the built DLL and passes only when the check
# that guards against it fails on the copy:
#   MODE=zero   ContentGetValue's export entry set to 0 (what a link that
#               dropped the function writes); check_exports.cmake must fail.
#   MODE=crash  ContentGetValue starting with ud2, beside a copy of PROGRAM;
#               run_emulated.cmake must fail, whatever Wine's exit status.
# The other -D arguments are those of the check that runs.
cmake_policy(VERSION 3.25)
set(work "${CMAKE_CURRENT_BINARY_DIR}/planted-${MODE}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
get_filename_component(dll_name "${LIBRARY}" NAME)
set(copy "${work}/${dll_name}")
file(COPY_FILE "${LIBRARY}" "${copy}")

# RVA to file offset through the section that holds it.
execute_process(COMMAND ${OBJDUMP} -h ${LIBRARY} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "\nImageBase\t+([0-9a-f]+)" _ "${listing}")
math(EXPR image_base "0x${CMAKE_MATCH_1}")
string(REGEX MATCHALL "\n *[0-9]+ [^ ]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+" rows "${sections}")
function(file_offset rva out)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "([0-9a-f]+) +([0-9a-f]+) +[0-9a-f]+ +([0-9a-f]+)$" _ "${row}")
    math(EXPR start "0x${CMAKE_MATCH_2} - ${image_base}")
    math(EXPR end "${start} + 0x${CMAKE_MATCH_1}")
    if(rva GREATER_EQUAL start AND rva LESS end)
      math(EXPR offset "0x${CMAKE_MATCH_3} + ${rva} - ${start}")
      set(${out} ${offset} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "RVA ${rva} lies in no section")
endfunction()
function(write_bytes offset bytes)  # bytes as printf escapes
  execute_process(COMMAND sh -c "printf '${bytes}' | dd of='${copy}' bs=1 seek=${offset} conv=notrunc status=none"
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(NOT listing MATCHES "\n\t\\[ *([0-9]+)\\] ContentGetValue\n")
  message(FATAL_ERROR "${LIBRARY} does not export ContentGetValue")
endif()
set(index ${CMAKE_MATCH_1})
if(MODE STREQUAL "zero")
  string(REGEX MATCH "Table Addresses\n\tExport Address Table \t+([0-9a-f]+)" _ "${listing}")
  math(EXPR table "0x${CMAKE_MATCH_1} + 4 * ${index}")
  file_offset(${table} at)
  write_bytes(${at} "\\0\\0\\0\\0")
  set(check -DLIBRARY=${copy} -DFORMAT=${FORMAT} -DNM=${NM} -DOBJDUMP=${OBJDUMP} -P ${CHECKS}/check_exports.cmake)
else()
  string(REGEX MATCH "\n\t\\[ *${index}\\] \\+base\\[ *[0-9]+\\] ([0-9a-f]+) Export RVA" _ "${listing}")
  file_offset(0x${CMAKE_MATCH_1} at)
  write_bytes(${at} "\\017\\013")  # ud2
  get_filename_component(program_name "${PROGRAM}" NAME)
  file(COPY_FILE "${PROGRAM}" "${work}/${program_name}")
  set(check -DEMULATOR=${EMULATOR} -DPROGRAM=${work}/${program_name} -DREPORT=report.xml
            -P ${CHECKS}/run_emulated.cmake)
endif()

execute_process(COMMAND ${CMAKE_COMMAND} ${check} WORKING_DIRECTORY ${work} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a DLL with a planted fault (${MODE}):\n${out}")
endif()
# CMake wraps the message where the path's length puts it: matched unwrapped.
string(REGEX REPLACE "[ \n]+" " " unwrapped "${out}")
if(MODE STREQUAL "zero" AND NOT unwrapped MATCHES "ContentGetValue's export entry is 0")
  message(FATAL_ERROR "the check failed, but not on the planted entry:\n${out}")
endif()
string(REGEX MATCH "CMake Error[^\n]*\n[^\n]*\n[^\n]*" reason "${out}")
message(STATUS "the check failed on the planted fault (${MODE}), as it must:\n${reason}")
