# Sound handles: the tests and the fuzz target make their sound files with our writers (tools/sound).
foreach(target test_library_soundhandle fuzz_sound_load)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE soundwriter)
  endif()
endforeach()
