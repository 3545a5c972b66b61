# cmake -DSOURCE=<README.md> -DDESTINATION=<file> [-DCRLF=ON] -P this file
# Writes the user's guide, the README's part above its line "<!-- end of the user's guide -->", as
# plain text; with CRLF, in Windows line ends, which Notepad before Windows 10 needs.
set(marker "<!-- end of the user's guide -->")
file(READ "${SOURCE}" readme)
string(FIND "${readme}" "${marker}" end)
if(end LESS 0)
  message(FATAL_ERROR "${SOURCE} has no line ${marker}")
endif()
string(SUBSTRING "${readme}" 0 ${end} guide)
string(REGEX REPLACE "[ \n]+$" "\n" guide "${guide}")
if(CRLF)
  string(REPLACE "\n" "\r\n" guide "${guide}")
endif()
get_filename_component(folder "${DESTINATION}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${DESTINATION}" "${guide}")
