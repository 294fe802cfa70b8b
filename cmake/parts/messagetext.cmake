# The message-text fuzz target and benchmark make their data font with the FNTF writer.
foreach(target fuzz_message_text bench_message)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE fontwriter)
  endif()
endforeach()
if(TARGET test_game_messagetext)
  target_link_libraries(test_game_messagetext PRIVATE fontwriter)
  # The reference images are drawn in a pixel-square TrueType face made by our writer.
  target_link_libraries(test_game_messagetext PRIVATE fontgenwriter)
endif()
