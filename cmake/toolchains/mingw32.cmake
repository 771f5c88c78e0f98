# 32-bit Windows, the host's own platform. Nothing built here runs on this machine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PEMFIELDS_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
