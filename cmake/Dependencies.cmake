# Every dependency comes from a Debian package (tools/install-deps.sh installs them).
# A folder's deps.cmake links what it needs from here.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(Freetype REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(OpenCV 4.6 REQUIRED COMPONENTS core calib3d video)
# Register switches of the cooperative processes.
find_package(Boost 1.74 REQUIRED COMPONENTS context)

pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(SDL_MIXER REQUIRED IMPORTED_TARGET SDL_mixer)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBFTDI REQUIRED IMPORTED_TARGET libftdi1)
pkg_check_modules(LIBSERIALPORT REQUIRED IMPORTED_TARGET libserialport)
pkg_check_modules(THEORADEC REQUIRED IMPORTED_TARGET theoradec)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
# The movie tool encodes its Theora clips (and a Vorbis stream the player skips).
pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis)

# Libraries without a CMake or pkg-config description on Debian.
macro(zq_find_plain var header lib)
  find_path(${var}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${var}_LIBRARY ${lib} REQUIRED)
  if(NOT TARGET zq::${lib})
    add_library(zq::${lib} UNKNOWN IMPORTED)
    set_target_properties(zq::${lib} PROPERTIES
      IMPORTED_LOCATION ${${var}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${${var}_INCLUDE_DIR})
  endif()
endmacro()
zq_find_plain(CHIPMUNK chipmunk/chipmunk.h chipmunk)
zq_find_plain(LODEPNG lodepng.h lodepng)
zq_find_plain(LIBCSV csv.h csv)
# Debian's BulletConfig.cmake points at the wrong folders: find the importer by hand.
find_library(BULLET_WORLD_IMPORTER_LIBRARY BulletWorldImporter REQUIRED)
find_library(BULLET_FILE_LOADER_LIBRARY BulletFileLoader REQUIRED)
