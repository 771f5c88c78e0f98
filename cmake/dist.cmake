# Builds the plug-in for Linux, 32-bit and 64-bit Windows and gathers it in
# build/dist: the three libraries, the header and a SHA-256 list.
#   cmake -P cmake/dist.cmake
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(dist ${source}/build/dist)
file(REMOVE_RECURSE ${dist})

foreach(preset dev mingw32 mingw64)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} WORKING_DIRECTORY ${source} COMMAND_ERROR_IS_FATAL ANY
                  OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build --preset ${preset} --target pemfields_plugin
                  WORKING_DIRECTORY ${source} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endforeach()

file(COPY ${source}/build/dev/bin/libpemfields.so DESTINATION ${dist}/linux-x86_64)
file(COPY ${source}/build/mingw32/bin/pemfields.dll DESTINATION ${dist}/win32)
file(COPY ${source}/build/mingw64/bin/pemfields.dll DESTINATION ${dist}/win64)
file(COPY ${source}/plugin/pemfields.h DESTINATION ${dist}/include)

set(sums "")
foreach(file linux-x86_64/libpemfields.so win32/pemfields.dll win64/pemfields.dll include/pemfields.h)
  file(SHA256 ${dist}/${file} hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
message(STATUS "dist in ${dist}:\n${sums}")
