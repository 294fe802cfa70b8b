# The journal test plays the built demo in Game under xvfb-run twice: a save at the journal, a restart, a load.
if(TARGET test_e2e_journal)
  add_dependencies(test_e2e_journal Game)
  if(TARGET demo_game)
    add_dependencies(test_e2e_journal demo_game)
  endif()
endif()
