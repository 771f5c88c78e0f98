# The Windows tool reads and writes files whose names its code page cannot
# spell, named as arguments and found in a folder, and prints the names as
# UTF-8. Counts only by what the program wrote, never by its exit status: under
# Wine a crashed program can end with 0.
# cmake -DTOOL=pemfields.exe -DWINE=wine64 -DLISTING=example.pem -DWORK=folder -P unicode_names.cmake
set(names "café.pem" "Főtanúsítvány.pem" "тест.pem")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/in)

function(run_tool folder)
  execute_process(COMMAND ${WINE} ${TOOL} ${ARGN} WORKING_DIRECTORY ${folder}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(shown "pemfields.exe ${ARGN}\nstatus: ${status}\nstdout:\n${out}\nstderr:\n${err}" PARENT_SCOPE)
endfunction()

# The tool's own listing, which reads right (a listing that does not draws a
# note on stderr), under each name.
run_tool(${WORK} --listing -o seed.pem ${LISTING})
if(NOT EXISTS ${WORK}/seed.pem)
  message(FATAL_ERROR "no listing written from ${LISTING}:\n${shown}")
endif()
foreach(name IN LISTS names)
  file(COPY_FILE ${WORK}/seed.pem ${WORK}/in/${name})
endforeach()

# Each file's own report: the name as UTF-8, then the fields the listing holds.
function(expect_reports)
  foreach(name IN LISTS names)
    string(FIND "${out}" "${name}\n  Version: 3\n  CommonName: GG\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "no report of ${name}:\n${shown}")
    endif()
  endforeach()
  string(REGEX MATCHALL "Version: 3" reports "${out}")
  list(LENGTH reports count)
  if(NOT count EQUAL 3 OR NOT err STREQUAL "")
    message(FATAL_ERROR "expected three reports and nothing on stderr:\n${shown}")
  endif()
endfunction()

run_tool(${WORK}/in --fields Version,CommonName ${names})
expect_reports()
run_tool(${WORK} --fields Version,CommonName in)
expect_reports()

# Listings written under those names, from arguments and from a folder, then
# read back.
run_tool(${WORK}/in --listing -o ../by-argument/ ${names})
run_tool(${WORK} --listing -o by-folder/ in)
foreach(folder by-argument by-folder)
  foreach(name IN LISTS names)
    if(NOT EXISTS ${WORK}/${folder}/${name})
      message(FATAL_ERROR "${folder}/${name} was not written:\n${shown}")
    endif()
  endforeach()
  run_tool(${WORK}/${folder} --fields Version,CommonName ${names})
  expect_reports()
endforeach()
