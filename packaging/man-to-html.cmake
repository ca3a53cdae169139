# One manual page as HTML: cmake -DMANDOC=... -DPAGE=x.1 -DHTML=x.html -P this.
get_filename_component(directory ${HTML} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
execute_process(COMMAND ${MANDOC} -T html ${PAGE} OUTPUT_FILE ${HTML} COMMAND_ERROR_IS_FATAL ANY)
