# Writes the test card under every SIMD path and fails unless all cards are byte-identical.
# Usage: cmake -DCARD=<memimg_card> -DOUT=<folder> -P CompareCards.cmake
foreach(path portable sse2 avx2)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env RAZOD_SIMD=${path} ${CARD} ${OUT}/card_${path}.bmp
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "memimg_card failed under RAZOD_SIMD=${path}")
  endif()
endforeach()
foreach(path sse2 avx2)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/card_portable.bmp ${OUT}/card_${path}.bmp
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "the card drawn under RAZOD_SIMD=${path} differs from the portable one")
  endif()
endforeach()
message(STATUS "1 passed, 0 failed")
