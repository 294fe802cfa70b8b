// The libraries opened on first need (FFmpeg's and libcurl): a new process of this program has none of them mapped
// (so neither has Game, linked the same way), and the first call opens them with every entry point the stand-ins
// use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/Win32/media/FfmpegLibrary.h"
#include "Platform/Win32/net/CurlLibrary.h"

namespace {

constexpr char kChildFlag[] = "RAZOD_ON_DEMAND_LIBRARIES_CHILD";
constexpr const char* kLibraries[] = {"libavutil.so", "libavcodec.so", "libavformat.so", "libswscale.so", "libcurl.so"};

std::string Mapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

// What a new process does: checked there, so that no earlier test of this program has opened the libraries.
void CheckInNewProcess() {
    for (const char* name : kLibraries)
        EXPECT_EQ(Mapped().find(name), std::string::npos) << name << " was loaded before anything asked for it";
    const Win32::Ffmpeg::Functions* av = Win32::Ffmpeg::Library();
    ASSERT_NE(av, nullptr);
#define RAZOD_EXPECT_ENTRY(library, name) EXPECT_NE(av->name, nullptr) << #name;
    RAZOD_FFMPEG_FUNCTIONS(RAZOD_EXPECT_ENTRY)
#undef RAZOD_EXPECT_ENTRY
    EXPECT_EQ(Win32::Ffmpeg::Library(), av) << "opened once";
    const Win32::Curl::Functions* curl = Win32::Curl::Library();
    ASSERT_NE(curl, nullptr);
#define RAZOD_EXPECT_CURL_ENTRY(name) EXPECT_NE(curl->name, nullptr) << #name;
    RAZOD_CURL_FUNCTIONS(RAZOD_EXPECT_CURL_ENTRY)
#undef RAZOD_EXPECT_CURL_ENTRY
    for (const char* name : kLibraries) EXPECT_NE(Mapped().find(name), std::string::npos) << name;
    // The entry points work: a decoder for MP3, the codec the sound stand-ins use most, and a transfer handle.
    EXPECT_NE(av->avcodec_find_decoder(AV_CODEC_ID_MP3), nullptr);
    CURL* easy = curl->curl_easy_init();
    EXPECT_NE(easy, nullptr);
    curl->curl_easy_cleanup(easy);
}

TEST(OnDemandLibraries, ANewProcessOpensThemOnlyWhenFirstAsked) {
    if (std::getenv(kChildFlag) != nullptr) {
        CheckInNewProcess();
        return;
    }
    const std::string command = std::string(kChildFlag) + "=1 /proc/" + std::to_string(getpid()) + "/exe " +
                                "--gtest_filter=OnDemandLibraries.ANewProcessOpensThemOnlyWhenFirstAsked > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the check in a new process failed; run " << command;
}

}  // namespace
