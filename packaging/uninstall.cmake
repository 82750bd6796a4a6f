# SPDX-License-Identifier: MIT
# cmake -D MANIFEST=FILE -P uninstall.cmake: removes what the last install from a build folder
# put in place, as FILE (its uninstall_manifest.txt) lists it: each file, then each folder that
# the install created, where nothing else has been put in it since. The record goes with them.
# With nothing recorded there is nothing to do: that is said, and the uninstall has done its
# work, as a second one after the first.
if(NOT EXISTS "${MANIFEST}")
  message(NOTICE "Nothing to uninstall: no install from this build folder is recorded "
    "(${MANIFEST} is missing).")
  return()
endif()
file(STRINGS "${MANIFEST}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^file (.+)$")
    if(EXISTS "${CMAKE_MATCH_1}" OR IS_SYMLINK "${CMAKE_MATCH_1}")
      message(STATUS "Removing ${CMAKE_MATCH_1}")
      file(REMOVE "${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "^folder (.+)$")
    set(folder "${CMAKE_MATCH_1}")
    # rmdir removes a folder only where it is empty.
    if(IS_DIRECTORY "${folder}")
      execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0)
        message(STATUS "Removing ${folder}/")
      endif()
    endif()
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
