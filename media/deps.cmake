# The image library decodes PNG files with LodePNG.
target_link_libraries(zq_media PUBLIC zq::lodepng)
