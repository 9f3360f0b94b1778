# Writes OUTPUT, a header that defines GAUGEHOST_VERSION: the project's
# version and, in a git checkout, the commit (with "-dirty" for uncommitted
# changes). Run at every build; the file is rewritten only when it changes,
# so that nothing recompiles needlessly.
set(version "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12 --exclude=*
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND commit)
    set(version "${version} (${commit})")
  endif()
endif()
set(text "// Made by cmake/version.cmake at build time.\n#pragma once\n#define GAUGEHOST_VERSION \"${version}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
