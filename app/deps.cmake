# The top layer starts and stops SDL video (holding its own X connection meanwhile) and draws the
# boot screen's debug font with GL.
target_link_libraries(zq_app PUBLIC PkgConfig::SDL PkgConfig::X11 OpenGL::GL)
