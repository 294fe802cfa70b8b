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
# The demo's map drawing program draws hundreds of full frames in software; ThreadSanitizer slows that about
# tenfold, past the default limit.
if(RAZOD_TSAN AND TEST test_game_mapdrawdemo)
  set_tests_properties(test_game_mapdrawdemo PROPERTIES TIMEOUT 1800)
endif()
# The Direct3D 11 library program draws on llvmpipe test after test; ThreadSanitizer brings it near the default
# limit on its own, and past it on a busy machine.
if(RAZOD_TSAN AND TEST test_library_d3d11)
  set_tests_properties(test_library_d3d11 PROPERTIES TIMEOUT 1800)
endif()
