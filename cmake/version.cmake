# A VERSIONINFO resource for a Windows binary: the project's version, and the
# copyright line of LICENSE, so that neither is written a second time.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE pemfields_copyright REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" pemfields_holder "${pemfields_copyright}")

function(pemfields_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(type STREQUAL "EXECUTABLE")
    set(pemfields_file_type VFT_APP)
    set(pemfields_file_name ${name}.exe)
    # The tool's manifest: paths past 260 characters in every mode, not only
    # where it builds the \\?\ form itself.
    set(pemfields_manifest "1 24 \"${PROJECT_SOURCE_DIR}/cli/pemfields.manifest\"")
  else()
    set(pemfields_file_type VFT_DLL)
    set(pemfields_file_name ${name}.dll)
    set(pemfields_manifest "")
  endif()
  set(pemfields_file_description "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  if(pemfields_manifest)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES OBJECT_DEPENDS
                                ${PROJECT_SOURCE_DIR}/cli/pemfields.manifest)
  endif()
endfunction()
