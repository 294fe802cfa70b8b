# The outside libraries: each one is found here once, under one name, and the runtime's own libraries link them here.
#
# Included by CMakeLists.txt before any target exists. The fragments under cmake/parts and tools/ only link the names
# found here. razod_link_outside_libraries() is called once every target of CMakeLists.txt and tools/ exists.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# The platform stand-ins' system libraries: windows, input and sound output (SDL2), fonts (FreeType, fontconfig),
# HTTP (libcurl), the MIDI synthesiser (FluidSynth), compressed audio and media (FFmpeg) and other image formats
# (GdkPixbuf).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
pkg_check_modules(FFMPEGAUDIO REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
# The media reader's video frames are converted to planar YUV by libswscale.
pkg_check_modules(FFMPEGVIDEO REQUIRED IMPORTED_TARGET libswscale)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
# The Direct3D stand-ins' OpenGL context comes through EGL (surfaceless) or SDL's GL window; GL entry points are
# looked up by name, so only EGL is linked.
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)

# The library's own decoders: zlib, libjpeg, libpng, libtiff, Ogg Vorbis and Opus.
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
pkg_check_modules(SOUNDDECODERS REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg opusfile opus)
# Ogg Theora movies: libtheora's decoder over libogg.
pkg_check_modules(THEORADECODER REQUIRED IMPORTED_TARGET theoradec theora ogg)

# The sound tools' encoders (tools/sound): Vorbis, Opus and MP3.
pkg_check_modules(SOUNDENCODERS REQUIRED IMPORTED_TARGET vorbisenc libopusenc)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
# The movie tool's encoders (tools/movie): Theora and Vorbis over libogg; its other containers go through
# FFmpeg's encoders and muxers (FFMPEGAUDIO, FFMPEGVIDEO).
pkg_check_modules(MOVIEENCODERS REQUIRED IMPORTED_TARGET theoraenc vorbisenc vorbis ogg)

if(RAZOD_TESTS AND NOT RAZOD_FUZZ)
  find_package(GTest REQUIRED)
endif()

# The benchmarks' outside references: pixman, squish, Lua 5.4, TurboJPEG and stb_image.
if(RAZOD_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  # squish's pkg-config file names an empty prefix, so the library and header are looked up directly.
  find_library(SQUISH_LIBRARY squish REQUIRED)
  find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
  find_library(STB_LIBRARY stb REQUIRED)
endif()

# Links the runtime's libraries and the programs that call a system library directly.
function(razod_link_outside_libraries)
  # The platform's system libraries are its own business: razod, gamecore and everything above them compile
  # without their include folders, so a system header included above the platform fails to build.
  target_link_libraries(platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  target_link_libraries(platform PRIVATE PkgConfig::SDL2 PkgConfig::FREETYPE PkgConfig::FONTCONFIG
                        PkgConfig::FLUIDSYNTH PkgConfig::GDKPIXBUF PkgConfig::EGL)
  # FFmpeg and libcurl are opened on first need (Platform/Win32/media/FfmpegLibrary.h, net/CurlLibrary.h): their
  # headers only, no link, so that a start does not load them and the hundred-odd libraries they bring.
  target_include_directories(platform SYSTEM PRIVATE ${FFMPEGAUDIO_INCLUDE_DIRS} ${FFMPEGVIDEO_INCLUDE_DIRS}
                             ${CURL_INCLUDE_DIRS})
  target_compile_options(platform PRIVATE ${FFMPEGAUDIO_CFLAGS_OTHER} ${FFMPEGVIDEO_CFLAGS_OTHER}
                         ${CURL_CFLAGS_OTHER})
  # The decoders are the library's own: its headers hand out their types (vorbisfile's through the sound
  # converter), so they pass on to the layers above.
  target_link_libraries(razod PUBLIC ZLIB::ZLIB JPEG::JPEG PNG::PNG TIFF::TIFF PkgConfig::SOUNDDECODERS
                        PkgConfig::THEORADECODER)

  # Programs that drive SDL themselves (events, windows, surfaces).
  foreach(target test_e2e_glprobe test_game_input test_game_sysvars test_game_titlebar test_library_input
                 test_library_keyinput
                 test_library_librarywiring test_library_window test_platform_windowdc bench_present
                 bench_graph_load fuzz_clipboard_text)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE PkgConfig::SDL2)
    endif()
  endforeach()
  # Programs that reach FreeType through the platform's font library header.
  foreach(target test_game_messagetext test_library_fontwin test_platform_fonts bench_font bench_message)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE PkgConfig::FREETYPE)
    endif()
  endforeach()
endfunction()
