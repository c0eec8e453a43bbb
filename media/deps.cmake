# The image library decodes PNG files with LodePNG.
target_link_libraries(zq_media PUBLIC zq::lodepng)
# The sound layer plays through SDL_mixer (SDL 1.2's audio).
target_link_libraries(zq_media PUBLIC PkgConfig::SDL_MIXER PkgConfig::SDL)
# GLCGZ movies may be deflated with zlib.
target_link_libraries(zq_media PUBLIC ZLIB::ZLIB)
# The video player decodes Theora clips from Ogg streams on its worker threads.
target_link_libraries(zq_media PUBLIC PkgConfig::THEORADEC PkgConfig::OGG Threads::Threads)
