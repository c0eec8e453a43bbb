# The top layer starts and stops SDL video and draws the boot screen's debug font with GL.
target_link_libraries(zq_app PUBLIC PkgConfig::SDL OpenGL::GL)
