# Link-time optimisation for the plug-in's own code in optimised builds:
# readers inline into the request across files. Sanitizer and fuzz builds
# keep plain linking so their reports name every frame. On Windows GNU ld does
# not count the .def file's EXPORTS as references from outside the optimised
# code, so a hidden function that only the .def names is dropped and its entry
# written as address 0, without a warning: the exports carry default
# visibility (PEMFIELDS_EXPORT) for that reason.
include(CheckIPOSupported)
function(pemfields_lto target)
  if(PEMFIELDS_SANITIZE OR PEMFIELDS_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    return()
  endif()
  check_ipo_supported(RESULT supported OUTPUT reason LANGUAGES CXX)
  if(supported)
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()
