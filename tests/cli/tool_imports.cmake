# The Windows tool needs nothing but what Windows ships: it imports only
# KERNEL32, msvcrt and CRYPT32 (which decodes certificates).
# cmake -DTOOL=pemfields.exe -DOBJDUMP=objdump -P tool_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${TOOL} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
if(imports STREQUAL "")
  message(FATAL_ERROR "${TOOL}: no import table found")
endif()
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|crypt32)\\.dll$")
    message(FATAL_ERROR "${TOOL} imports ${dll}; it may import only kernel32, msvcrt and crypt32")
  endif()
endforeach()
message(STATUS "${TOOL}: ${imports}")
