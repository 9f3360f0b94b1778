# add_gauge(<deliverable> [NO_INSTALL] SOURCES <file>... BITMAPS <id> <bmp file> [<id> <bmp file>]...)
#
# Builds one gauge module with the frame linked in: <deliverable>.so natively,
# <deliverable>.gau (a DLL) for Windows, the bitmaps as RT_BITMAP resources
# there and as the exported bitmap table in ELF. NO_INSTALL: a test module,
# which never goes to dist/.
function(add_gauge name)
  cmake_parse_arguments(GAUGE "NO_INSTALL" "" "SOURCES;BITMAPS" ${ARGN})
  if(EMSCRIPTEN)
    # A side module is linked as a program is (emscripten makes no shared
    # libraries of CMake's kind).
    add_executable(${name} ${GAUGE_SOURCES})
  else()
    add_library(${name} MODULE ${GAUGE_SOURCES})
  endif()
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
  elseif(EMSCRIPTEN)
    # The bitmap table as C++ data (wasm has no .incbin).
    set(source "#include \"bitmap_table.h\"\nnamespace {\n")
    foreach(id file IN ZIP_LISTS ids files)
      file(READ ${file} bytes OFFSET 14 HEX)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
      string(APPEND source "alignas(4) const unsigned char bitmap_${id}[] = {${bytes}};\n")
    endforeach()
    string(APPEND source "}\nextern \"C\" __attribute__((visibility(\"default\"), used)) const BitmapTableEntry BitmapTable[] = {\n")
    foreach(id IN LISTS ids)
      string(APPEND source "{${id}, sizeof bitmap_${id}, bitmap_${id}},\n")
    endforeach()
    string(APPEND source "{0, 0, nullptr}};\n")
    set(table_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.cpp)
    file(WRITE ${table_file}.new "${source}")
    file(COPY_FILE ${table_file}.new ${table_file} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
    target_sources(${name} PRIVATE ${table_file})
    # -Bsymbolic: emscripten 3.1.6 gives a symbol name one table slot across
    # side modules, so that without it one gauge's calls reach another's
    # copy of the frame.
    set_target_properties(${name} PROPERTIES SUFFIX ".so" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/native)
    target_link_options(${name} PRIVATE -sSIDE_MODULE=1 -Wl,-Bsymbolic)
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
  elseif(EMSCRIPTEN)
    install(TARGETS ${name} RUNTIME DESTINATION native)
  elseif(WIN32)
    install(TARGETS ${name} LIBRARY DESTINATION .)
  else()
    install(TARGETS ${name} LIBRARY DESTINATION native)
  endif()
endfunction()
