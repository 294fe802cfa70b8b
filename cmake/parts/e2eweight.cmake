# The end-to-end programs play Game (with Xvfb and the X tools beside it) or drive the sound output in real
# time: each takes two processors' worth of the machine, so `ctest -j N` runs only as many of them as fit beside
# the rest; their own waits are long (minutes) on a loaded machine, so ctest's limit is longer too.
file(GLOB RAZOD_E2E_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*)
foreach(dir ${RAZOD_E2E_DIRS})
  get_filename_component(name ${dir} NAME)
  if(TEST test_e2e_${name})
    set_tests_properties(test_e2e_${name} PROPERTIES PROCESSORS 2 TIMEOUT 1800)
  endif()
endforeach()
