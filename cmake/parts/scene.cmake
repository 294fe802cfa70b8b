# The frame and start-up benchmarks play the demo game.
foreach(bench bench_frame bench_startup)
  if(TARGET ${bench})
    target_compile_definitions(${bench} PRIVATE RAZOD_DEMO_DIR="${CMAKE_BINARY_DIR}/../demo")
    if(TARGET demo_game)
      add_dependencies(${bench} demo_game)
    endif()
  endif()
endforeach()
