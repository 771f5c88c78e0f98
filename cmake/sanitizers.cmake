# Sanitizers apply to everything built here, so that a fault anywhere stops the test.
if(PEMFIELDS_SANITIZE)
  string(REPLACE ";" "," _pemfields_sanitizers "${PEMFIELDS_SANITIZE}")
  add_compile_options(-fsanitize=${_pemfields_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_pemfields_sanitizers})
endif()
