# Plants a fault in a copy of the built DLL and passes only when the check
# that guards against it fails on the copy:
#   MODE=zero   ContentGetValue's export entry set to 0 (what a link that
#               dropped the function writes);
#   MODE=crash  ContentGetValue starting with ud2;
#   MODE=exit   ContentGetValue starting with a call of the C library's
#               exit(0): the process ends with status 0 and no report.
# With PROGRAM, a copy of it runs beside the copied DLL and
# run_emulated.cmake must fail, whatever the emulator's exit status; without,
# check_exports.cmake must fail on the zero entry.
# The other -D arguments are those of the check that runs.
cmake_policy(VERSION 3.25)
# A folder of its own for each test: the run with PROGRAM and the export check
# plant the same fault at once, and each clears its folder first.
set(work "${CMAKE_CURRENT_BINARY_DIR}/planted-${MODE}")
if(DEFINED PROGRAM)
  string(APPEND work "-run")
endif()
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
string(REGEX MATCH "\nMagic\t+([0-9a-f]+)" _ "${listing}")
set(pe32plus OFF)
if(CMAKE_MATCH_1 STREQUAL "020b")
  set(pe32plus ON)
endif()
string(REGEX MATCH "\n\t\\[ *${index}\\] \\+base\\[ *[0-9]+\\] ([0-9a-f]+) Export RVA" _ "${listing}")
math(EXPR entry "0x${CMAKE_MATCH_1}")
if(MODE STREQUAL "zero")
  string(REGEX MATCH "Table Addresses\n\tExport Address Table \t+([0-9a-f]+)" _ "${listing}")
  math(EXPR table "0x${CMAKE_MATCH_1} + 4 * ${index}")
  file_offset(${table} at)
  write_bytes(${at} "\\0\\0\\0\\0")
elseif(MODE STREQUAL "crash")
  file_offset(${entry} at)
  write_bytes(${at} "\\017\\013")  # ud2
elseif(MODE STREQUAL "exit")
  # The import address slot of msvcrt's exit: the DLL's first thunk plus the
  # name's place in its list.
  string(REGEX MATCH "\n [0-9a-f]+\t[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ ([0-9a-f]+)\n\n?\tDLL Name: msvcrt.dll\n[^\n]*\n((\t[^\n]+\n)*)"
         _ "${listing}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "${LIBRARY} imports nothing from msvcrt.dll")
  endif()
  math(EXPR slot "0x${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[^\n]+" names "${CMAKE_MATCH_2}")
  set(found OFF)
  foreach(name IN LISTS names)
    if(name MATCHES " exit$")
      set(found ON)
      break()
    endif()
    if(pe32plus)
      math(EXPR slot "${slot} + 8")
    else()
      math(EXPR slot "${slot} + 4")
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${LIBRARY} does not import exit")
  endif()
  # Position-independent, so that it runs wherever the DLL is mapped.
  function(le32 value out)  # a 32-bit little-endian value as printf escapes
    set(text "")
    foreach(shift 0 8 16 24)
      math(EXPR byte "(${value} >> ${shift}) & 255")
      math(EXPR octal_high "${byte} / 64")
      math(EXPR octal_mid "(${byte} / 8) % 8")
      math(EXPR octal_low "${byte} % 8")
      string(APPEND text "\\${octal_high}${octal_mid}${octal_low}")
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()
  if(pe32plus)
    # xor ecx, ecx; sub rsp, 40; call [rip + slot]
    math(EXPR displacement "(${slot} - (${entry} + 12)) & 0xffffffff")
    le32(${displacement} bytes)
    set(code "\\061\\311\\110\\203\\354\\050\\377\\025${bytes}")
  else()
    # call next; pop eax; mov eax, [eax + slot - next]; push 0; call eax
    math(EXPR displacement "(${slot} - (${entry} + 5)) & 0xffffffff")
    le32(${displacement} bytes)
    set(code "\\350\\0\\0\\0\\0\\130\\213\\200${bytes}\\152\\0\\377\\320")
  endif()
  file_offset(${entry} at)
  write_bytes(${at} "${code}")
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

if(DEFINED PROGRAM)
  get_filename_component(program_name "${PROGRAM}" NAME)
  file(COPY_FILE "${PROGRAM}" "${work}/${program_name}")
  set(check -DEMULATOR=${EMULATOR} -DPROGRAM=${work}/${program_name} -DREPORT=report.xml
            -P ${CMAKE_CURRENT_LIST_DIR}/../support/run_emulated.cmake)
else()
  set(check -DLIBRARY=${copy} -DFORMAT=${FORMAT} -DNM=${NM} -DOBJDUMP=${OBJDUMP} -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
endif()

execute_process(COMMAND ${CMAKE_COMMAND} ${check} WORKING_DIRECTORY ${work} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a DLL with a planted fault (${MODE}):\n${out}")
endif()
# CMake wraps the message where the path's length puts it: matched unwrapped.
string(REGEX REPLACE "[ \n]+" " " unwrapped "${out}")
if(NOT DEFINED PROGRAM AND NOT unwrapped MATCHES "ContentGetValue's export entry is 0")
  message(FATAL_ERROR "the check failed, but not on the planted entry:\n${out}")
endif()
string(REGEX MATCH "CMake Error[^\n]*\n[^\n]*\n[^\n]*" reason "${out}")
message(STATUS "the check failed on the planted fault (${MODE}), as it must:\n${reason}")
