# Builds what a user installs and gathers it in build/dist: the plug-in for
# Linux and 32- and 64-bit Windows, the pemfields tool for Linux and 64-bit
# Windows, the header, and a SHA-256 list. Release builds, stripped, and the
# same bytes from any folder (no time stamps, no build paths).
#   cmake -P cmake/dist.cmake
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(dist ${source}/build/dist)
file(REMOVE_RECURSE ${dist})

set(linux_options)
set(linux_targets pemfields_plugin pemfields_cli)
set(win32_options -DCMAKE_TOOLCHAIN_FILE=${source}/cmake/toolchains/mingw32.cmake -DPEMFIELDS_CLI=OFF)
set(win32_targets pemfields_plugin)
set(win64_options -DCMAKE_TOOLCHAIN_FILE=${source}/cmake/toolchains/mingw64.cmake)
set(win64_targets pemfields_plugin pemfields_cli)
foreach(target linux win32 win64)
  set(binary ${source}/build/dist-${target})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${binary} -G Ninja -DCMAKE_BUILD_TYPE=Release
                          -DPEMFIELDS_TESTS=OFF -DPEMFIELDS_REPRODUCIBLE=ON ${${target}_options}
                  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${binary} --target ${${target}_targets}
                  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endforeach()

set(files linux-x86_64/libpemfields.so linux-x86_64/pemfields win32/pemfields.dll win64/pemfields.dll
          win64/pemfields.exe include/pemfields.h)
file(COPY ${source}/build/dist-linux/bin/libpemfields.so ${source}/build/dist-linux/bin/pemfields
     DESTINATION ${dist}/linux-x86_64)
file(COPY ${source}/build/dist-win32/bin/pemfields.dll DESTINATION ${dist}/win32)
file(COPY ${source}/build/dist-win64/bin/pemfields.dll ${source}/build/dist-win64/bin/pemfields.exe
     DESTINATION ${dist}/win64)
file(COPY ${source}/plugin/pemfields.h DESTINATION ${dist}/include)

set(sums "")
foreach(file ${files})
  file(SHA256 ${dist}/${file} hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
message(STATUS "dist in ${dist}:\n${sums}")
