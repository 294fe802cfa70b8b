# render_check draws its scenes on Direct3D 9 and on Direct3D 11 over the offscreen GL context and on the software
# renderer, and plays the demo game on each.
if(TARGET render_check)
  target_compile_definitions(render_check PRIVATE RAZOD_DEMO_DIR="${CMAKE_BINARY_DIR}/../demo")
  if(TARGET demo_game)
    add_dependencies(render_check demo_game)
  endif()
endif()
if(TARGET render_check AND RAZOD_TESTS AND NOT RAZOD_FUZZ)
  foreach(api d3d9 d3d11)
    add_test(NAME render_check_${api} COMMAND render_check --api ${api}
             --out ${CMAKE_BINARY_DIR}/render-check-failures
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(render_check_${api} PROPERTIES TIMEOUT 600 ENVIRONMENT
      "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;RAZOD_GL=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan_gl.supp")
  endforeach()
endif()
