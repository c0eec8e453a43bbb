# The renderer opens its window with SDL 1.2 and reaches GL through GLEW (and GLX for the
# swap interval).
target_link_libraries(zq_render PUBLIC PkgConfig::SDL GLEW::GLEW OpenGL::GL OpenGL::GLU)
