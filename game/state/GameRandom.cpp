// The game layer's random-number generator.
#include "game/state/GameRandom.h"

#include <mutex>

#include "Platform/Win32/kernel/Kernel32.h"

namespace Game {

namespace {
std::uint32_t Seed = 0;
std::once_flag SeedTaken;

constexpr std::uint64_t Modulus = 2147483647;  // 2^31 - 1
constexpr std::uint64_t Multiplier = 16807;
constexpr std::uint32_t LargestResult = 2000000000;
}  // namespace

std::uint32_t GameRandom(int mode, std::uint32_t value) {
    // The first call of any mode, on any thread, takes the tick count as the seed.
    std::call_once(SeedTaken, [] { Seed = Win32::GetTickCount(); });
    std::uint32_t result;
    if (mode == RandomDraw) {
        do {
            // The product is taken in 64 bits, so it cannot overflow. Draws past 2,000,000,000 are
            // skipped; for example, seed 1 draws 16807.
            Seed = static_cast<std::uint32_t>(Seed * Multiplier % Modulus);
        } while (Seed > LargestResult);
        result = Seed;
    } else if (mode == RandomSetSeed) {
        Seed = value;
        result = value;
    } else {
        result = Seed;
    }
    // A zero seed stays 0 under multiplication, so a zero result always reseeds from the tick
    // count.
    if (result == 0) {
        Seed = Win32::GetTickCount();
        result = Seed;
    }
    return result;
}

}  // namespace Game
