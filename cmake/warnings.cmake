# One warning list for our own targets; third-party code keeps its own.
function(pemfields_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
                                           $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
  if(PEMFIELDS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
