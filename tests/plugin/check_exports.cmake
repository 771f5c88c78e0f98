# Checks a built plug-in by reading it: exactly the five exports, each one an
# address at the start of its own function in the code section, and for a
# Windows DLL its machine type and that it imports only what Windows ships.
# Names alone prove little: a link that dropped the functions still writes
# the names, with entries for address 0.
#
#   cmake -DLIBRARY=path -DFORMAT=elf|pe32|pe32+ -DOBJDUMP=... -DNM=... [-DREADELF=...] -P check_exports.cmake
cmake_policy(VERSION 3.25)
set(expected ContentGetDetectString ContentGetSupportedField ContentGetValue ContentSetDefaultParams
             ContentStopGetValue)

# The code section's range, as addresses (ELF) or offsets from the image base (PE).
execute_process(COMMAND ${OBJDUMP} -h ${LIBRARY} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(NOT sections MATCHES "\n *[0-9]+ \\.text +([0-9a-f]+) +([0-9a-f]+) ")
  message(FATAL_ERROR "${LIBRARY} has no .text section")
endif()
math(EXPR text_start "0x${CMAKE_MATCH_2}")
math(EXPR text_end "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_1}")
set(image_base 0)

# The symbol table of an unstripped build names the function each export
# must start; a stripped one (the dist folder's) leaves the range check only.
execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE symbols ERROR_QUIET)
string(REPLACE "\r" "" symbols "\n${symbols}")

if(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" rows "${listing}")
  set(prefix "^.* ")  # "0000000000001234 T ContentGetValue"
  # The dynamic symbols the host resolves: a function of some size, in .text.
  execute_process(COMMAND ${READELF} --dyn-syms -W ${LIBRARY} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  foreach(name IN LISTS expected)
    if(NOT dynamic MATCHES "\n *[0-9]+: ([0-9a-f]+) +([0-9]+) FUNC +GLOBAL +DEFAULT +[0-9]+ ${name}\n")
      message(FATAL_ERROR "${LIBRARY}: ${name} is not a defined global function")
    endif()
    set(address_${name} "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 EQUAL 0)
      message(FATAL_ERROR "${LIBRARY}: ${name} has no code (size 0)")
    endif()
    set(symbol_${name} "${name}")
  endforeach()
else()
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  if(FORMAT STREQUAL "pe32")
    set(magic "Magic\t\t\t010b")
    set(machine "architecture: i386")
  else()
    set(magic "Magic\t\t\t020b")
    set(machine "architecture: i386:x86-64")
  endif()
  execute_process(COMMAND ${OBJDUMP} -f ${LIBRARY} OUTPUT_VARIABLE header COMMAND_ERROR_IS_FATAL ANY)
  string(FIND "${listing}" "${magic}" at)
  string(FIND "${header}" "${machine}," at_machine)
  if(at EQUAL -1 OR at_machine EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} is not ${FORMAT}:\n${header}")
  endif()
  if(NOT listing MATCHES "\nImageBase\t+([0-9a-f]+)\n")
    message(FATAL_ERROR "${LIBRARY} has no image base")
  endif()
  math(EXPR image_base "0x${CMAKE_MATCH_1}")
  math(EXPR text_start "${text_start} - ${image_base}")
  math(EXPR text_end "${text_end} - ${image_base}")
  # Export names: the rows of the [Ordinal/Name Pointer] Table, each with its
  # index into the Export Address Table.
  string(FIND "${listing}" "[Ordinal/Name Pointer] Table\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} has no export table")
  endif()
  string(SUBSTRING "${listing}" ${start} -1 table)
  string(FIND "${table}" "\n\n" stop)
  string(SUBSTRING "${table}" 0 ${stop} table)
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
  set(prefix "^\\[ *[0-9]+\\] ")  # "[   0] ContentGetDetectString"
  foreach(row IN LISTS rows)
    if(row MATCHES "^\\[ *([0-9]+)\\] (.+)$")
      set(name "${CMAKE_MATCH_2}")
      # "\t[   2] +base[   3] 1710 Export RVA": the entry the host's GetProcAddress returns.
      if(NOT listing MATCHES "\n\t\\[ *${CMAKE_MATCH_1}\\] \\+base\\[ *[0-9]+\\] ([0-9a-f]+) Export RVA\n")
        message(FATAL_ERROR "${LIBRARY}: ${name}'s export entry is 0 or missing")
      endif()
      set(address_${name} "${CMAKE_MATCH_1}")
      set(symbol_${name} "${name}")
    endif()
  endforeach()
  # Imports: the system's own DLLs only.
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|ntdll|user32|advapi32)\\.dll$")
      message(FATAL_ERROR "${LIBRARY} imports ${dll}, which Windows does not ship")
    endif()
  endforeach()
  message(STATUS "imports: ${imports}")
  if(FORMAT STREQUAL "pe32")
    # The host calls with __stdcall: the functions behind the plain names
    # carry their argument sizes.
    foreach(decorated ContentGetDetectString@8 ContentGetSupportedField@16 ContentSetDefaultParams@4
                      ContentStopGetValue@4 ContentGetValue@24)
      string(REGEX REPLACE "@.*" "" name "${decorated}")
      set(symbol_${name} "_${decorated}")
    endforeach()
  endif()
endif()

set(names "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "${prefix}" "" name "${row}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${names}], expected exactly [${expected}]")
endif()

foreach(name IN LISTS expected)
  math(EXPR address "0x${address_${name}}")
  math(EXPR shown "${address}" OUTPUT_FORMAT HEXADECIMAL)
  if(address LESS text_start OR address GREATER_EQUAL text_end)
    message(FATAL_ERROR "${LIBRARY}: ${name} is exported at ${shown}, outside the code section")
  endif()
  if(NOT symbols STREQUAL "\n")
    # The symbol of that function, at that very address.
    if(NOT symbols MATCHES "\n0*([0-9a-f]+) T ${symbol_${name}}\n")
      message(FATAL_ERROR "${LIBRARY} has no function ${symbol_${name}}")
    endif()
    math(EXPR start "0x${CMAKE_MATCH_1} - ${image_base}")
    if(NOT address EQUAL start)
      math(EXPR start "${start}" OUTPUT_FORMAT HEXADECIMAL)
      message(FATAL_ERROR "${LIBRARY}: ${name} is exported at ${shown}, but ${symbol_${name}} starts at ${start}")
    endif()
  endif()
endforeach()
if(symbols STREQUAL "\n")
  message(STATUS "${LIBRARY}: exports ${names}, each in .text (stripped: no symbols to show its function's start)")
else()
  message(STATUS "${LIBRARY}: exports ${names}, each at its function's start in .text")
endif()
