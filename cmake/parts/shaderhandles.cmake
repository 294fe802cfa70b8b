# The shader-handle tests start the library on both Direct3D back ends over the offscreen GL context.
if(TARGET test_library_shaders)
  set_property(TEST test_library_shaders APPEND PROPERTY ENVIRONMENT "RAZOD_GL=offscreen")
endif()
