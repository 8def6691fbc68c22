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

# What the runtime links. libcurl and libzip are not among them: they are
# opened when first needed (Platform/Linux/LazyLibrary.h).
set(QF_LINKED_TARGETS
  PNG::PNG JPEG::JPEG GIF::GIF Freetype::Freetype PkgConfig::JSONC
  PkgConfig::OPENAL PkgConfig::ALUT PkgConfig::VORBISIDEC
  OpenGL::GL OpenGL::GLX X11::X11 X11::Xrandr X11::Xxf86vm X11::Xtst
  ZLIB::ZLIB box2d::box2d Threads::Threads ${CMAKE_DL_LIBS} m)

# Relative relocations packed into a bitmap: the dynamic loader then reads a
# few kilobytes at start instead of a table of a quarter of a megabyte.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QF_HAVE_PACKED_RELOCS)
if(QF_HAVE_PACKED_RELOCS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()
