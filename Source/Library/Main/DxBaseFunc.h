// Base functions: byte blocks, 128-bit arithmetic, floating-point wrappers and the 65536-entry sine table.
//
// The library uses these instead of calling the run-time library directly. Everything works on its arguments
// only and may be called from any thread at any time. InitSineTable runs once at library start-up; FastSinCos
// fills the table itself if it is read before that.
#pragma once

#include <cstdint>

namespace RaZod {

// ---- byte blocks (counts in bytes; a count of 0 or less does nothing) ----

// 0 when equal; -1 when at the first differing byte a's byte is the greater, +1 when it is the smaller (the
// opposite of the usual sign: callers test for 0 only).
int MemoryCompare(const void* a, const void* b, int count);
void MemoryCopy(void* dest, const void* src, int count);  // the blocks must not overlap
void MemoryMove(void* dest, const void* src, int count);  // overlapping blocks allowed
void MemoryFill(void* dest, int value, int count);        // the low byte of value
void FillInt32Array(std::int32_t* array, std::int32_t value, int count);

// ---- 128-bit arithmetic: words of 32 bits, least significant first ----

// product[4] = a[2] x b[2], unsigned.
void Mul64To128(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t product[4]);
// quotient[2] = low 64 bits of numerator[4] / divisor[2]. The divisor must not be 0 and the numerator must
// stay below 2^127.
void Div128By64(const std::uint32_t numerator[4], const std::uint32_t divisor[2], std::uint32_t quotient[2]);

// ---- floating point (the float forms compute in double) ----

float SqrtFloat(float x);
double SqrtDouble(double x);
float PowFloat(float base, float exponent);
float ExpFloat(float x);
double Log10Double(double x);
float AcosFloat(float x);
double ArcTan2Double(double y, double x);
void SinCosFloat(float angle, float* sine, float* cosine);
void SinCosDouble(double angle, double* sine, double* cosine);
std::int64_t DoubleToInt64(double x);  // truncated towards zero
// x truncated toward zero; a value whose truncation lies outside the int32 range, or NaN, gives 0x80000000.
std::int32_t DoubleToIntTruncate(double x);
void DoublesToInts4(const double in[4], int out[4]);
void FloatsToInts4(const float in[4], int out[4]);

// ---- sine table ----

constexpr int SINE_TABLE_SIZE = 65536;
// 65536 / 2pi as a float: radians to table index.
constexpr float SINE_TABLE_INDEX_SCALE = 10430.378f;

// Fills the table (entry i = sin(i x 2pi / 65536)); returns 0.
int InitSineTable();
// The table, for readers that index it themselves.
const float* GetSineTable();
// Sine and cosine of angle (radians): table loads for -10 <= angle <= 10, SinCosFloat otherwise.
void FastSinCos(float angle, float* sine, float* cosine);

}  // namespace RaZod
