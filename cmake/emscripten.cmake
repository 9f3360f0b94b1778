# The web build (the `web` preset): Debian's emscripten, and the C libraries
# that scripts/build-wasm-libs.sh built from Debian's sources into the
# folder GAUGEHOST_WEB_LIBS names.
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE found)
if(NOT found EQUAL 0 OR NOT EXISTS "${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "emscripten is not installed (Debian's package emscripten)")
endif()
include(${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

if(NOT GAUGEHOST_WEB_LIBS OR NOT EXISTS "${GAUGEHOST_WEB_LIBS}/VERSIONS")
  message(FATAL_ERROR "GAUGEHOST_WEB_LIBS must name the folder scripts/build-wasm-libs.sh printed")
endif()
set(GAUGEHOST_WEB_LIBS "${GAUGEHOST_WEB_LIBS}" CACHE PATH "The wasm builds of zlib, libpng, pixman and FreeType")
# CMake's test projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GAUGEHOST_WEB_LIBS)
list(APPEND CMAKE_FIND_ROOT_PATH "${GAUGEHOST_WEB_LIBS}")
set(ENV{PKG_CONFIG_LIBDIR} "${GAUGEHOST_WEB_LIBS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Everything is position-independent: the gauges are side modules and the
# host their main module. The compatibility header fills in what the
# toolchain's libc++ 13 lacks.
set(CMAKE_C_FLAGS_INIT "-fPIC")
set(CMAKE_CXX_FLAGS_INIT "-fPIC -include ${CMAKE_CURRENT_LIST_DIR}/../host/web/compat/libcxx13.h")
