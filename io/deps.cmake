# The I/O library: USB devices through libusb, keyboard and mouse through SDL 1.2.
target_link_libraries(zq_io PUBLIC PkgConfig::LIBUSB PkgConfig::SDL)
