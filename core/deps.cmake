# Libraries of the foundation: XML reading, digests and ciphers, compression.
target_link_libraries(zq_core PUBLIC LibXml2::LibXml2 OpenSSL::Crypto ZLIB::ZLIB)
# The processes' stack switches.
target_link_libraries(zq_core PUBLIC Boost::context)
