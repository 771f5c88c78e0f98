# Writes what `TOOL --generate KIND` prints to OUT: a build step, so the man
# page and the completions always follow the tool's own option table.
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${TOOL} --generate ${KIND} OUTPUT_FILE ${OUT} COMMAND_ERROR_IS_FATAL ANY)
