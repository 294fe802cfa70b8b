# The demo builder's tests read demo/demo.txt with the builder's own reader.
if(TARGET test_tools_demo)
  target_link_libraries(test_tools_demo PRIVATE demosource)
endif()
