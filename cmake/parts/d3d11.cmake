# The Direct3D 11 tests draw on the offscreen GL context (EGL surfaceless, Mesa's llvmpipe).
foreach(program test_platform_d3d11 test_library_d3d11)
  razod_tests_of(${program} names)
  if(names)
    set_property(TEST ${names} APPEND PROPERTY ENVIRONMENT "RAZOD_GL=offscreen")
  endif()
endforeach()

# The built-in shaders are written at build time by tools/shaders: the Direct3D 11 packs as an include of the
# library, and the Direct3D 9 base archive's files, which d3d9.cmake packs.
set(BUILTIN_SHADER_DIR ${CMAKE_BINARY_DIR}/generated/shaders)
set(D3D9_SHADER_DIR ${BUILTIN_SHADER_DIR}/d3d9)
if(TARGET builtin_shaders AND TARGET razod)
  add_custom_command(
    OUTPUT ${BUILTIN_SHADER_DIR}/D3D11ShaderPacks.inc ${D3D9_SHADER_DIR}/base/Base2DVertexShader.vso
    COMMAND ${CMAKE_COMMAND} -E make_directory ${D3D9_SHADER_DIR}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:builtin_shaders> ${BUILTIN_SHADER_DIR}/D3D11ShaderPacks.inc ${D3D9_SHADER_DIR}
    DEPENDS builtin_shaders
    COMMENT "Writing the built-in shaders")
  target_sources(razod PRIVATE ${BUILTIN_SHADER_DIR}/D3D11ShaderPacks.inc)
  target_include_directories(razod PRIVATE ${BUILTIN_SHADER_DIR})
endif()

# The library's Direct3D 11 tests build their own shader packs.
if(TARGET test_library_d3d11)
  target_link_libraries(test_library_d3d11 PRIVATE archivewriter)
endif()
