# System-codec stand-ins: the audio compression manager and the media reader decode through FFmpeg's libraries;
# the sound tools write MP3 through libmp3lame and the other compressed fixtures through libavcodec's encoders.
pkg_check_modules(FFMPEGAUDIO REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
target_link_libraries(platform PUBLIC PkgConfig::FFMPEGAUDIO)
if(TARGET soundwriter)
  find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
  target_link_libraries(soundwriter PUBLIC ${MP3LAME_LIBRARY} PkgConfig::FFMPEGAUDIO)
endif()
foreach(target test_library_soundconvertwin fuzz_sound_platform bench_sound_formats)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE soundwriter)
  endif()
endforeach()
