// Reading what SDL's disk driver captured: the first channel of an interleaved stereo file, as floats.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace soundplaytest {

// Float samples, or 16-bit integers scaled to -1..1.
inline std::vector<float> LeftChannel(const std::filesystem::path& path, bool floatSamples = true) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frameBytes = floatSamples ? 8 : 4;
    std::vector<float> left(bytes.size() / frameBytes);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (floatSamples) {
            std::memcpy(&left[i], bytes.data() + frameBytes * i, 4);
        } else {
            std::int16_t s = 0;
            std::memcpy(&s, bytes.data() + frameBytes * i, 2);
            left[i] = static_cast<float>(s) / 32768.0f;
        }
    }
    return left;
}

}  // namespace soundplaytest
