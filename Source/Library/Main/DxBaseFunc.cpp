// Base functions: byte blocks, 128-bit multiply and divide, floating-point wrappers, the sine table.
#include "Library/Main/DxBaseFunc.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace RaZod {

// ---- byte blocks ----

int MemoryCompare(const void* a, const void* b, int count) {
    if (count <= 0) return 0;
    int r = std::memcmp(a, b, static_cast<std::size_t>(count));
    return r > 0 ? -1 : r < 0 ? 1 : 0;
}

void MemoryCopy(void* dest, const void* src, int count) {
    if (count <= 0) return;
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    const auto n = static_cast<std::size_t>(count);
    // Overlapping blocks get the byte-at-a-time forward copy they would get from a plain loop (a source just
    // below the destination repeats its bytes); the rest the fast copy.
    const auto da = reinterpret_cast<std::uintptr_t>(d), sa = reinterpret_cast<std::uintptr_t>(s);
    if ((da > sa && da - sa < n) || (sa > da && sa - da < n)) {
        for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
        return;
    }
    std::memcpy(d, s, n);
}

void MemoryMove(void* dest, const void* src, int count) {
    if (count > 0) std::memmove(dest, src, static_cast<std::size_t>(count));
}

void MemoryFill(void* dest, int value, int count) {
    if (count > 0) std::memset(dest, value & 0xFF, static_cast<std::size_t>(count));
}

void FillInt32Array(std::int32_t* array, std::int32_t value, int count) {
    for (int i = 0; i < count; ++i) array[i] = value;
}

// ---- 128-bit arithmetic ----

void Mul64To128(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t product[4]) {
    std::uint32_t result[4] = {0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < 2; ++j) {
            std::uint64_t t = static_cast<std::uint64_t>(a[i]) * b[j] + result[i + j] + carry;
            result[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        result[i + 2] = static_cast<std::uint32_t>(carry);
    }
    std::memcpy(product, result, sizeof result);
}

void Div128By64(const std::uint32_t numerator[4], const std::uint32_t divisor[2], std::uint32_t quotient[2]) {
    __extension__ using U128 = unsigned __int128;
    U128 n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 32) | numerator[i];
    std::uint64_t d = (static_cast<std::uint64_t>(divisor[1]) << 32) | divisor[0];
    // Dividing by zero is a caller error; the quotient is then 0 instead of a fault.
    std::uint64_t q = d == 0 ? 0 : static_cast<std::uint64_t>(n / d);
    quotient[0] = static_cast<std::uint32_t>(q);
    quotient[1] = static_cast<std::uint32_t>(q >> 32);
}

// ---- floating point ----

float SqrtFloat(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
double SqrtDouble(double x) { return std::sqrt(x); }
float PowFloat(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
float ExpFloat(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
double Log10Double(double x) { return std::log10(x); }
float AcosFloat(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
double ArcTan2Double(double y, double x) { return std::atan2(y, x); }

void SinCosFloat(float angle, float* sine, float* cosine) {
    double a = static_cast<double>(angle);
    *sine = static_cast<float>(std::sin(a));
    *cosine = static_cast<float>(std::cos(a));
}

void SinCosDouble(double angle, double* sine, double* cosine) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

std::int64_t DoubleToInt64(double x) { return static_cast<std::int64_t>(x); }

std::int32_t DoubleToIntTruncate(double x) {
    // Both bounds are exact doubles; NaN fails both comparisons.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

void DoublesToInts4(const double in[4], int out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(in[i]);
}

void FloatsToInts4(const float in[4], int out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(in[i]);
}

// ---- sine table ----

namespace {
float s_sineTable[SINE_TABLE_SIZE];
std::atomic<bool> s_sineTableReady{false};
std::once_flag s_sineTableOnce;
}  // namespace

int InitSineTable() {
    std::call_once(s_sineTableOnce, [] {
        for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
            // Each product is rounded to float, so the table is the same bit for bit on every machine.
            float x = static_cast<float>(i) * 3.1415927f;
            x = x * 2.0f;
            x = x * 1.52587890625e-05f;
            s_sineTable[i] = static_cast<float>(std::sin(static_cast<double>(x)));
        }
        s_sineTableReady.store(true, std::memory_order_release);
    });
    return 0;
}

const float* GetSineTable() {
    if (!s_sineTableReady.load(std::memory_order_acquire)) InitSineTable();
    return s_sineTable;
}

void FastSinCos(float angle, float* sine, float* cosine) {
    if (!(angle >= -10.0f && angle <= 10.0f)) {
        SinCosFloat(angle, sine, cosine);
        return;
    }
    const float* table = GetSineTable();
    // Adding 1.5 x 2^23 leaves the rounded (to nearest even) product in the low mantissa bits; its low 16 bits
    // are the index modulo 65536, negative angles included.
    float product = angle * SINE_TABLE_INDEX_SCALE;
    float biased = product + 12582912.0f;
    unsigned index = std::bit_cast<std::uint32_t>(biased) & 0xFFFF;
    *sine = table[index];
    *cosine = table[(index + 16384) & 0xFFFF];
}

}  // namespace RaZod
