# The window tests draw their reference scenes with a data font made by the FNTF writer.
if(TARGET test_game_windows)
  target_link_libraries(test_game_windows PRIVATE fontwriter)
endif()
