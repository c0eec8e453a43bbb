# 2D physics runs on Chipmunk.
target_link_libraries(zq_objects PUBLIC zq::chipmunk)
# 3D physics runs on Bullet; ".bullet" files come in through its world importer and file loader.
target_link_libraries(zq_objects PUBLIC ${BULLET_WORLD_IMPORTER_LIBRARY}
                      ${BULLET_FILE_LOADER_LIBRARY} PkgConfig::BULLET)
