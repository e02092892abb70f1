# Writes OUTPUT, a source file that gives the build identifier (the short commit
# of SOURCE_DIR, or "local" outside a git clone). Run at every build; the file is
# only rewritten when the identifier changed, so nothing else rebuilds.
execute_process(COMMAND git rev-parse --short HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE _id OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _result)
if(NOT _result EQUAL 0 OR NOT _id)
  set(_id local)
endif()
set(_content "// Generated at build time.\n#include \"main/version.h\"\n\nconst char *dj::main::buildId()\n{\n    return \"${_id}\";\n}\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} _old)
endif()
if(NOT "${_old}" STREQUAL "${_content}")
  file(WRITE ${OUTPUT} "${_content}")
endif()
