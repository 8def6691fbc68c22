# The Debian libraries the runtime links against. tools/install-deps.sh
# installs every one of them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(Freetype REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(X11 REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET json-c)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(ALUT REQUIRED IMPORTED_TARGET freealut)
pkg_check_modules(VORBISIDEC REQUIRED IMPORTED_TARGET vorbisidec)
find_package(box2d CONFIG REQUIRED)

if(NOT X11_Xrandr_FOUND OR NOT X11_Xxf86vm_FOUND OR NOT X11_XTest_FOUND)
  message(FATAL_ERROR "Xlib with XRandR, XF86VidMode and XTest is required")
endif()

# The libraries the runtime does not load at start: a window, sound, an image
# or font decoder or a JSON text opens its own on first use, through the
# trampolines tools/lazy_stubs writes (x86-64 only; elsewhere, or with
# QF_LAZY_LIBRARIES off, they are linked as usual). So do zlib and Box2D,
# which would otherwise bring the shared C++ library to every start (the
# programs carry the parts of it they use: qfprogram in src/); the C and
# maths libraries stay linked.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(QF_LAZY_DEFAULT ON)
else()
  set(QF_LAZY_DEFAULT OFF)
endif()
option(QF_LAZY_LIBRARIES "Open the window, sound, image, font, compression and physics libraries on first use" ${QF_LAZY_DEFAULT})
set(QF_LAZY_TARGETS
  PNG::PNG JPEG::JPEG GIF::GIF Freetype::Freetype PkgConfig::JSONC
  PkgConfig::OPENAL PkgConfig::ALUT PkgConfig::VORBISIDEC
  OpenGL::GL OpenGL::GLX X11::X11 X11::Xrandr X11::Xxf86vm X11::Xtst
  ZLIB::ZLIB box2d::box2d)
get_target_property(QF_BOX2D_LIBRARY box2d::box2d LOCATION)
# Their files, for the generator.
set(QF_LAZY_FILES
  ${PNG_LIBRARY} ${JPEG_LIBRARIES} ${GIF_LIBRARIES} ${FREETYPE_LIBRARY} ${JSONC_LINK_LIBRARIES}
  ${OPENAL_LINK_LIBRARIES} ${ALUT_LINK_LIBRARIES} ${VORBISIDEC_LINK_LIBRARIES}
  ${OPENGL_opengl_LIBRARY} ${OPENGL_glx_LIBRARY}
  ${X11_X11_LIB} ${X11_Xrandr_LIB} ${X11_Xxf86vm_LIB} ${X11_Xtst_LIB}
  ${ZLIB_LIBRARIES} ${QF_BOX2D_LIBRARY})
list(REMOVE_DUPLICATES QF_LAZY_FILES)
set(QF_LINKED_TARGETS Threads::Threads ${CMAKE_DL_LIBS} m)

# The headers and definitions of the lazily opened libraries, without their
# link: what code compiled against them needs.
add_library(qflazyheaders INTERFACE)
foreach(lib ${QF_LAZY_TARGETS})
  target_include_directories(qflazyheaders INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(qflazyheaders INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

# Writes the trampolines of the lazily opened libraries for the objects of
# `objects_target` (an OBJECT library) into `out_var` (an .S and a .cpp),
# with the table g_LazyStubs_<name>. Extra arguments are more libraries.
function(qf_lazy_stubs name objects_target out_var)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/lazy_stubs_${name})
  set(list_file ${dir}/objects.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "$<JOIN:$<TARGET_OBJECTS:${objects_target}>,\n>\n")
  set(asm ${dir}/LazyStubs_${name}.S)
  set(table ${dir}/LazyStubs_${name}.cpp)
  add_custom_command(OUTPUT ${asm} ${table}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/lazy_stubs/lazy_stubs.py
            --name ${name} --objects ${list_file} --asm ${asm} --table ${table} ${ARGN}
    DEPENDS $<TARGET_OBJECTS:${objects_target}> ${list_file} ${PROJECT_SOURCE_DIR}/tools/lazy_stubs/lazy_stubs.py
    COMMAND_EXPAND_LISTS
    COMMENT "Writing the trampolines of ${name}")
  set_source_files_properties(${asm} PROPERTIES LANGUAGE ASM)
  set(${out_var} ${asm} ${table} PARENT_SCOPE)
endfunction()
if(QF_LAZY_LIBRARIES)
  enable_language(ASM)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

# Relative relocations packed into a bitmap: the dynamic loader then reads a
# few kilobytes at start instead of a table of a quarter of a megabyte.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QF_HAVE_PACKED_RELOCS)
if(QF_HAVE_PACKED_RELOCS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()
