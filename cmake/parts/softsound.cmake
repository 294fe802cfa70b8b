# Soft sounds: the tests make their sound files with our writers (tools/sound).
foreach(target test_library_softsound fuzz_soft_sound)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE soundwriter)
  endif()
endforeach()
