# The Direct3D 11 tests draw on the offscreen GL context (EGL surfaceless, Mesa's llvmpipe).
foreach(test_name test_platform_d3d11 test_library_d3d11)
  if(TARGET ${test_name})
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT "RAZOD_GL=offscreen")
  endif()
endforeach()
