# The text renderer rasterises TrueType and OpenType fonts with FreeType.
target_link_libraries(zq_ui PUBLIC Freetype::Freetype)
