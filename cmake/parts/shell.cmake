# The shell tests and the packed-demo run use the demo game and the archive writer.
foreach(target test_game_shell test_e2e_game)
  if(TARGET ${target} AND TARGET demo_game)
    add_dependencies(${target} demo_game)
  endif()
  if(TARGET ${target} AND TARGET pack_archive)
    add_dependencies(${target} pack_archive)
  endif()
endforeach()
# The shell tests make archives, list files and key files with our archive writer, and Game.dat files with the
# data writer.
if(TARGET test_game_shell)
  target_link_libraries(test_game_shell PRIVATE archivewriter gamedatawriter)
endif()
# The damaged-files run reads its copies of the demo through gamedata_dump too.
if(TARGET test_e2e_game AND TARGET gamedata_dump)
  add_dependencies(test_e2e_game gamedata_dump)
endif()
