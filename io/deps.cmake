# The I/O library: USB devices through libusb, keyboard and mouse through SDL 1.2, the serial
# ports' list through libserialport.
target_link_libraries(zq_io PUBLIC PkgConfig::LIBUSB PkgConfig::SDL PkgConfig::LIBSERIALPORT)
# The payment terminal's record-type header (a setting of the build).
set_source_files_properties(${CMAKE_SOURCE_DIR}/io/bezel8.cpp PROPERTIES
                            COMPILE_DEFINITIONS "ZQ_BEZEL8_HEADER=\"${ZQ_BEZEL8_HEADER}\"")
