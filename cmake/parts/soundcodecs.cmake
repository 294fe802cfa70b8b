# System-codec stand-ins: their tests, fuzz target and benchmark make their compressed fixtures with our sound
# writers.
foreach(target test_library_soundconvertwin fuzz_sound_platform bench_sound_formats)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE soundwriter)
  endif()
endforeach()
if(TARGET test_library_soundconvertwin AND TARGET demo_sounds)
  add_dependencies(test_library_soundconvertwin demo_sounds)
  target_compile_definitions(test_library_soundconvertwin PRIVATE DEMO_SOUND_DATA="${CMAKE_BINARY_DIR}/../demo/Data")
endif()
