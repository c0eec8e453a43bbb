# The I/O library: USB devices through libusb, keyboard and mouse through SDL 1.2, the serial
# ports' list through libserialport.
target_link_libraries(zq_io PUBLIC PkgConfig::LIBUSB PkgConfig::SDL PkgConfig::LIBSERIALPORT)
