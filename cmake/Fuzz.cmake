# add_fuzz_target(<name> SOURCES <file>... [LIBRARIES <target>...]
#                 [SEEDS <dir>...] [DICTIONARY <file>] [DEPENDS <target>...])
#
# One libFuzzer target of the `fuzz` preset (clang, -fsanitize=fuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer); its sources define
# LLVMFuzzerTestOneInput. To fuzz a new reader, add one call to
# fuzz/CMakeLists.txt, a seeds folder fuzz/<name>/ with a few small inputs,
# and a dictionary fuzz/<name>.dict where the format has keywords.
#
# The call makes the executable <name> and the test `fuzz.<name>`, which runs
# it for FUZZ_SECONDS seconds (5 by default, so that `make test` stays short;
# `make fuzz` gives 60) with -timeout=1 -malloc_limit_mb=256: an input that
# costs more than that is a finding, as is a crash or a sanitizer report.
# The working corpus build/fuzz/corpus/<name>/ starts from fuzz/<name>/ and
# from every file in the SEEDS folders (copied in at run time: the shipped
# modules, the artwork). Findings land in build/fuzz/findings/<name>/; each
# one becomes a regression test in tests/, and the input itself goes into
# fuzz/<name>/, where every run (`make test`'s included) replays it first.
function(add_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "DICTIONARY" "SOURCES;LIBRARIES;SEEDS;DEPENDS" ${ARGN})
  add_executable(${name} ${FUZZ_SOURCES})
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(FUZZ_DEPENDS)
    add_dependencies(${name} ${FUZZ_DEPENDS})
  endif()
  # `fuzz_targets` builds them all, and only what they need.
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${name})
  set(dictionary "")
  if(FUZZ_DICTIONARY)
    cmake_path(ABSOLUTE_PATH FUZZ_DICTIONARY BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    set(dictionary ${FUZZ_DICTIONARY})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-run.sh $<TARGET_FILE:${name}>
      ${CMAKE_BINARY_DIR}/corpus/${name} ${CMAKE_BINARY_DIR}/findings/${name} "${dictionary}"
      ${CMAKE_CURRENT_SOURCE_DIR}/${name} ${FUZZ_SEEDS})
endfunction()
