# add_gauge(<deliverable> [NO_INSTALL] SOURCES <file>... BITMAPS <id> <bmp file> [<id> <bmp file>]...)
#
# Builds one gauge module with the frame linked in: <deliverable>.so natively,
# <deliverable>.gau (a DLL) for Windows, the bitmaps as RT_BITMAP resources
# there and as the exported bitmap table in ELF. NO_INSTALL: a test module,
# which never goes to dist/.
function(add_gauge name)
  cmake_parse_arguments(GAUGE "NO_INSTALL" "" "SOURCES;BITMAPS" ${ARGN})
  add_library(${name} MODULE ${GAUGE_SOURCES})
  target_link_libraries(${name} PRIVATE frame)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})

  set(ids "")
  set(files "")
  list(LENGTH GAUGE_BITMAPS count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET GAUGE_BITMAPS ${i} id)
    list(GET GAUGE_BITMAPS ${j} file)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND ids ${id})
    list(APPEND files ${file})
  endforeach()

  if(WIN32)
    set(rc "")
    foreach(id file IN ZIP_LISTS ids files)
      string(APPEND rc "${id} BITMAP \"${file}\"\n")
    endforeach()
    set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.rc)
    file(WRITE ${rc_file}.new "${rc}")
    file(COPY_FILE ${rc_file}.new ${rc_file} ONLY_IF_DIFFERENT)
    set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${files}")
    target_sources(${name} PRIVATE ${rc_file})
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
      set(entry _DllEntryPoint@12)
    else()
      set(entry DllEntryPoint)
    endif()
    set_target_properties(${name} PROPERTIES SUFFIX ".gau")
    # No C runtime start-up and no C++ or libgcc DLL: the module imports from
    # KERNEL32, USER32 and, for the compiler's memcpy and the like, msvcrt.
    # No time stamp in the headers: the same sources give the same bytes.
    target_link_options(${name} PRIVATE -nostdlib -s -Wl,-e,${entry} -Wl,--exclude-all-symbols
      -Wl,--no-insert-timestamp
      ${PROJECT_SOURCE_DIR}/frame/exports.def)
    target_link_libraries(${name} PRIVATE user32 kernel32 msvcrt gcc)
  else()

    set(asm ".section .note.GNU-stack,\"\",@progbits\n.section .rodata\n")
    foreach(id file IN ZIP_LISTS ids files)
      # The table holds the bitmap as a resource does: without the file header.
      string(APPEND asm ".balign 4\nbitmap_${id}:\n.incbin \"${file}\", 14\nbitmap_${id}_end:\n")
    endforeach()
    string(APPEND asm ".section .data.rel.ro\n.balign 8\n.globl BitmapTable\n"
      ".type BitmapTable, @object\nBitmapTable:\n")
    foreach(id IN LISTS ids)
      string(APPEND asm ".long ${id}, bitmap_${id}_end - bitmap_${id}\n.quad bitmap_${id}\n")
    endforeach()
    string(APPEND asm ".long 0, 0\n.quad 0\n")
    set(asm_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.S)
    file(WRITE ${asm_file}.new "${asm}")
    file(COPY_FILE ${asm_file}.new ${asm_file} ONLY_IF_DIFFERENT)
    set_source_files_properties(${asm_file} PROPERTIES OBJECT_DEPENDS "${files}")
    target_sources(${name} PRIVATE ${asm_file})
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
    if(NOT GAUGES_SANITIZE AND NOT GAUGES_FUZZ)  # sanitizer symbols come from the host
      target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
    endif()
  endif()
  if(GAUGE_NO_INSTALL)
  elseif(WIN32)
    install(TARGETS ${name} LIBRARY DESTINATION .)
  else()
    install(TARGETS ${name} LIBRARY DESTINATION native)
  endif()
endfunction()
