# cmake -DSCRIPT=<place-default-settings.cmake> -DSOURCE=<default settings.ini> -P this file
# The build's placement of the default settings.ini: it fills an empty folder, and leaves an edited file
# and a link alone.
set(temp "$ENV{TMPDIR}")
if(NOT temp)
  set(temp /tmp)
endif()
string(RANDOM LENGTH 12 name)
set(WORK "${temp}/velmira-settings-${name}")
file(READ "${SOURCE}" default)

function(place destination)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DDESTINATION=${destination} -P ${SCRIPT}
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "placing ${destination} failed: ${code}")
  endif()
endfunction()
function(expect_content path expected)
  file(READ "${path}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${path} holds\n${actual}\ninstead of\n${expected}")
  endif()
endfunction()

# A fresh build folder (not even bin/ there yet) gets the default.
place("${WORK}/fresh/bin/settings.ini")
expect_content("${WORK}/fresh/bin/settings.ini" "${default}")

# A file the user edited stays, at every later build.
file(WRITE "${WORK}/edited/settings.ini" "[config]\nsystray=1\n")
place("${WORK}/edited/settings.ini")
place("${WORK}/edited/settings.ini")
expect_content("${WORK}/edited/settings.ini" "[config]\nsystray=1\n")

# A link stays a link, even one whose target is not there (yet).
file(MAKE_DIRECTORY "${WORK}/linked")
file(CREATE_LINK "${WORK}/elsewhere.ini" "${WORK}/linked/settings.ini" SYMBOLIC)
place("${WORK}/linked/settings.ini")
if(NOT IS_SYMLINK "${WORK}/linked/settings.ini" OR EXISTS "${WORK}/elsewhere.ini")
  message(FATAL_ERROR "the link was replaced or followed")
endif()
file(REMOVE_RECURSE "${WORK}")
