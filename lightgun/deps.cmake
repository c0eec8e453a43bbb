# The light-gun library: the guns' FTDI chips through libftdi1 and libusb, the homography fits
# through OpenCV's core and calib3d, the aim smoothing through its video module.
target_link_libraries(zq_lightgun PUBLIC PkgConfig::LIBFTDI PkgConfig::LIBUSB opencv_core
                                         opencv_calib3d opencv_video)
target_include_directories(zq_lightgun PRIVATE ${OpenCV_INCLUDE_DIRS})
