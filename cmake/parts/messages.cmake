# Messages: the demo builder draws the message icons; the messages window test plays the built demo in Game
# under xvfb-run.
if(TARGET build_demo)
  target_sources(build_demo PRIVATE ${CMAKE_SOURCE_DIR}/tools/demo/DemoIcons.cpp)
endif()
