# The packed Live2D shader texts: written at build time by live2d_shader_packs and built into the library.
set(LIVE2D_SHADER_PACKS ${CMAKE_BINARY_DIR}/generated/live2d/Live2DShaderPacks.cpp)
add_custom_command(
  OUTPUT ${LIVE2D_SHADER_PACKS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/live2d
  COMMAND live2d_shader_packs ${LIVE2D_SHADER_PACKS}
  DEPENDS live2d_shader_packs
  COMMENT "Writing the packed Live2D shader texts"
  VERBATIM)
target_sources(razod PRIVATE ${LIVE2D_SHADER_PACKS})
