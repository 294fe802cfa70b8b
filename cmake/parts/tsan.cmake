# ThreadSanitizer builds: the end-to-end programs are left out (neither built nor run). They play Game in a real
# window with deadlines set for an ordinary build, and the same threads are checked by the module tests.
if(RAZOD_TSAN)
  get_property(razod_all_tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
  foreach(test ${razod_all_tests})
    if(test MATCHES "^test_e2e_")
      set_tests_properties(${test} PROPERTIES DISABLED TRUE)
      set_target_properties(${test} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endif()
# The demo's map drawing program draws hundreds of full frames in software (ThreadSanitizer slows that about
# tenfold); the Direct3D 11 and 9 library programs draw on llvmpipe test after test (the Direct3D 9 one also
# compiles every model shader the packs hold); the pictures program builds pictures by the thousand. Even split
# into shards, a sanitizer build on a busy machine takes them past the default limit.
foreach(program test_game_mapdrawdemo test_library_d3d11 test_library_d3d9 test_game_pictures)
  razod_tests_of(${program} names)
  if(names)
    set_tests_properties(${names} PROPERTIES TIMEOUT 1800)
  endif()
endforeach()
