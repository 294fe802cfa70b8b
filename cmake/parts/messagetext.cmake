# The message-text benchmark makes its data font with the FNTF writer.
if(TARGET bench_message)
  target_link_libraries(bench_message PRIVATE fontwriter)
endif()
