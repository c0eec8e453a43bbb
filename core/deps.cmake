# Libraries of the engine core: XML reading, digests and ciphers, compression.
target_link_libraries(zq_core PUBLIC LibXml2::LibXml2 OpenSSL::Crypto ZLIB::ZLIB)
# The processes' stack switches.
target_link_libraries(zq_core PUBLIC Boost::context)
# Start-up and shutdown of the engine: SDL video, and the debug font's GL texture.
target_link_libraries(zq_core PUBLIC PkgConfig::SDL OpenGL::GL)
