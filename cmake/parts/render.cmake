# render_check draws its scenes on Direct3D 9 and on Direct3D 11 over the offscreen GL context and on the software
# renderer, and plays the demo game on each. Direct3D 9 runs once more with the adapter reporting shader model 2.0,
# so that its programmable 2D path (built-in pixel shaders) and its movie conversion on the device are checked as
# well; the demo is left to the other runs there.
if(TARGET render_check)
  target_compile_definitions(render_check PRIVATE RAZOD_DEMO_DIR="${CMAKE_BINARY_DIR}/../demo")
  if(TARGET demo_game)
    add_dependencies(render_check demo_game)
  endif()
endif()
if(TARGET render_check AND RAZOD_TESTS AND NOT RAZOD_FUZZ)
  set(RENDER_CHECK_ENVIRONMENT
      "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;RAZOD_GL=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan_gl.supp")
  foreach(api d3d9 d3d11)
    add_test(NAME render_check_${api} COMMAND render_check --api ${api}
             --out ${CMAKE_BINARY_DIR}/render-check-failures
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(render_check_${api} PROPERTIES TIMEOUT 600 ENVIRONMENT "${RENDER_CHECK_ENVIRONMENT}")
    # A target of the test's name builds what the test runs, so that a build may be asked for the test by name
    # (RAZOD_TSAN_TESTS in test.sh).
    add_custom_target(render_check_${api})
    add_dependencies(render_check_${api} render_check)
  endforeach()
  add_test(NAME render_check_d3d9_shader_model_2
           COMMAND render_check --api d3d9 --skip "demo map"
                   --out ${CMAKE_BINARY_DIR}/render-check-failures/shader-model-2
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(render_check_d3d9_shader_model_2 PROPERTIES TIMEOUT 600 ENVIRONMENT
    "${RENDER_CHECK_ENVIRONMENT};RAZOD_D3D9_SHADER_MODEL=2")
endif()
