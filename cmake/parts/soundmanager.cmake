# The sound manager's tests make their Ogg files with our writers (tools/sound).
if(TARGET test_game_soundmanager)
  target_link_libraries(test_game_soundmanager PRIVATE soundwriter)
endif()
