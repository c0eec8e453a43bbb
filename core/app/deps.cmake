# The top layer starts and stops SDL video and draws the boot screen's debug font with GL.
target_link_libraries(zq_app PUBLIC PkgConfig::SDL OpenGL::GL)
# The development scene of the end of start-up (ZQ_DEV_SCENE, empty on a cabinet).
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/app/app.cpp PROPERTIES
                            COMPILE_DEFINITIONS ZQ_DEV_SCENE="${ZQ_DEV_SCENE}")
