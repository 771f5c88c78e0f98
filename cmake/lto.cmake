# Link-time optimisation for the plug-in's own code in optimised builds:
# readers inline into the request across files. Sanitizer and fuzz builds
# keep plain linking so their reports name every frame; the Windows builds
# too, since mingw-w64's link-time optimisation left the DLL calling through
# a broken reader pointer in the field table.
include(CheckIPOSupported)
function(pemfields_lto target)
  if(WIN32 OR PEMFIELDS_SANITIZE OR PEMFIELDS_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    return()
  endif()
  check_ipo_supported(RESULT supported OUTPUT reason LANGUAGES CXX)
  if(supported)
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()
