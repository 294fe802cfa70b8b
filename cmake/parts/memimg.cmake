# Extra link of the memory-image blit benchmark: pixman, the outside reference it measures against.
if(TARGET bench_memimg)
  target_link_libraries(bench_memimg PRIVATE PkgConfig::PIXMAN)
endif()

# The test card must come out byte-identical under every SIMD path.
if(TARGET memimg_card AND RAZOD_TESTS AND NOT RAZOD_FUZZ)
  set(memimg_card_work ${CMAKE_BINARY_DIR}/test-work/memimg_card_paths)
  file(MAKE_DIRECTORY ${memimg_card_work})
  add_test(NAME memimg_card_paths
           COMMAND ${CMAKE_COMMAND} -DCARD=$<TARGET_FILE:memimg_card> -DOUT=${memimg_card_work}
                   -P ${CMAKE_SOURCE_DIR}/tools/memimg/CompareCards.cmake)
endif()
