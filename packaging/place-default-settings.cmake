# cmake -DSOURCE=<default settings.ini> -DDESTINATION=<settings.ini beside the program> -P this file
# Puts the default in place only where there is none yet: a settings.ini the user edited stays as it is.
if(NOT EXISTS "${DESTINATION}" AND NOT IS_SYMLINK "${DESTINATION}")
  get_filename_component(folder "${DESTINATION}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${SOURCE}" "${DESTINATION}")
endif()
