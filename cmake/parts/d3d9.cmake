# The Direct3D 9 tests draw on the offscreen GL context (EGL surfaceless, Mesa's llvmpipe).
foreach(program test_platform_d3d9 test_library_d3d9)
  razod_tests_of(${program} names)
  if(names)
    set_property(TEST ${names} APPEND PROPERTY ENVIRONMENT "RAZOD_GL=offscreen"
                 "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan_gl.supp")
  endif()
endforeach()

# The Direct3D 9 shader packs are written at build time from the shader folder tools/shaders writes (d3d11.cmake).
if(TARGET d3d9_shader_packs AND TARGET razod)
  set(D3D9_PACKS_DIR ${CMAKE_BINARY_DIR}/generated/d3d9)
  add_custom_command(
    OUTPUT ${D3D9_PACKS_DIR}/D3D9ShaderPacks.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${D3D9_PACKS_DIR}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:d3d9_shader_packs> ${D3D9_PACKS_DIR}/D3D9ShaderPacks.inc ${D3D9_SHADER_DIR}
    DEPENDS d3d9_shader_packs ${D3D9_SHADER_DIR}/base/Base2DVertexShader.vso
    COMMENT "Writing the Direct3D 9 shader packs")
  target_sources(razod PRIVATE ${D3D9_PACKS_DIR}/D3D9ShaderPacks.inc)
  target_include_directories(razod PRIVATE ${D3D9_PACKS_DIR})
endif()

# The library's Direct3D 9 tests build their own shader packs with the archive writer.
if(TARGET test_library_d3d9)
  target_link_libraries(test_library_d3d9 PRIVATE archivewriter)
endif()
