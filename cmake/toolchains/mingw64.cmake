# 64-bit Windows; ctest runs the test programs under Wine's 64-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PEMFIELDS_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
find_program(PEMFIELDS_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(PEMFIELDS_WINE64 NAMES wine64)
if(PEMFIELDS_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PEMFIELDS_WINE64})
endif()
