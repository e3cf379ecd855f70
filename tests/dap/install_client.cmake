# npm ci of the tests' package-lock.json into DEST, unless DEST already holds
# that lock's install.
file(MAKE_DIRECTORY ${DEST})
file(READ ${SRC}/package-lock.json lock)
set(stamp ${DEST}/installed-lock.json)
if(EXISTS ${stamp} AND EXISTS ${DEST}/node_modules)
  file(READ ${stamp} done)
  if(done STREQUAL lock)
    return()
  endif()
endif()
configure_file(${SRC}/package.json ${DEST}/package.json COPYONLY)
configure_file(${SRC}/package-lock.json ${DEST}/package-lock.json COPYONLY)
execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund
                WORKING_DIRECTORY ${DEST} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed (${rc}): the tests' client is not installed")
endif()
file(WRITE ${stamp} "${lock}")
