// Tests of the vector and matrix maths: known answers, then properties of random matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMath.h"

using namespace RaZod;

namespace {

// Used for field-of-view angles: half of kPi / 2 has a tangent of exactly 1, which keeps the
// perspective numbers below easy to work by hand.
constexpr double kPi = 3.14159265358979323846;

// Sets all sixteen entries to one value, so a later SameBytes check can show that a refused call
// left its output exactly as it was.
Matrix4 Filled(float value) {
    Matrix4 m;
    for (auto& row : m.m)
        for (float& e : row) e = value;
    return m;
}

// Double-precision twin of Filled, for checking the D forms of the functions.
Matrix4D FilledD(double value) {
    Matrix4D m;
    for (auto& row : m.m)
        for (double& e : row) e = value;
    return m;
}

// Compares every byte of the object with memcmp, so it is stricter than ==: 0.0 and -0.0 differ.
// It is used where a result must match bit for bit, such as an in-place call or an untouched
// output.
template <typename M>
bool SameBytes(const M& a, const M& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Applies one absolute tolerance to each entry. The message prints row and column with no
// separator, so "entry 12" means row 1, column 2.
template <typename M>
void ExpectNear(const M& actual, const M& expected, double tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "entry " << r << c;
}

// Within tolerance relative to the expected entry's size (absolute for entries below 1).
void ExpectRelativelyNear(const Matrix4D& actual, const Matrix4D& expected, double tolerance) {
    // Example: with tolerance 1e-6, an expected 250 allows 2.5e-4 of error, while an expected 0.01
    // still allows 1e-6.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance * std::fmax(1.0, std::fabs(expected.m[r][c])))
                << "entry " << r << c;
}

// Upper-triangular apart from the translation row, so the determinant is the product of the diagonal.
Matrix4 Triangular(float d0, float d1, float d2) {
    // Example: Triangular(0.5f, 2e-3f, 5e-5f) has determinant 0.5 * 2e-3 * 5e-5 = 5e-8. The
    // upper-left block of its inverse has the reciprocals of d0, d1 and d2 on its diagonal.
    return Matrix4{{{d0, 0.25f, -0.5f, 0}, {0, d1, 0.75f, 0}, {0, 0, d2, 0}, {3, -2, 7, 1}}};
}

// One named check, so a single TEST can run the whole table and report which name failed.
struct KnownAnswer {
    const char* name;
    std::function<void()> check;
};

// Each lambda is its own function, so a failing ASSERT_* returns only from that lambda, and the
// loop in KnownAnswers still runs the checks after it.
const KnownAnswer kKnownAnswers[] = {
    {"inverting at determinant 5e-8 fails and leaves out alone",
     [] {
         // The determinant is 5e-8 here and 2e-7 in the next case, so the pair brackets the point
         // where inversion starts to be refused, in both the float and double forms.
         const Matrix4 a = Triangular(0.5f, 2e-3f, 5e-5f);
         Matrix4 out = Filled(7);
         EXPECT_EQ(InvertMatrix(&out, a), -1);
         EXPECT_TRUE(SameBytes(out, Filled(7)));
         Matrix4D ad, outD = FilledD(7);
         MatrixFloatToDouble(&ad, a);
         EXPECT_EQ(InvertMatrixD(&outD, ad), -1);
         EXPECT_TRUE(SameBytes(outD, FilledD(7)));
     }},
    {"inverting at determinant 2e-7 gives the inverse",
     [] {
         // The determinant is 0.5 * 2e-3 * 2e-4 = 2e-7. The inverse diagonal is expected to be
         // 1/0.5 = 2, 1/2e-3 = 500 and 1/2e-4 = 5000, with tolerances that widen with each entry's
         // size.
         const Matrix4 a = Triangular(0.5f, 2e-3f, 2e-4f);
         Matrix4 out = Filled(7);
         ASSERT_EQ(InvertMatrix(&out, a), 0);
         EXPECT_NEAR(out.m[0][0], 2.0, 1e-5);
         EXPECT_NEAR(out.m[1][1], 500.0, 1e-2);
         EXPECT_NEAR(out.m[2][2], 5000.0, 1e-1);
         // The last column stays (0, 0, 0, 1), as it is in the input.
         EXPECT_EQ(out.m[0][3], 0.0f);
         EXPECT_EQ(out.m[3][3], 1.0f);
         Matrix4 product, identity;
         // The float check takes a x out, and the double check below takes outD x ad, so both
         // orders of the product are covered.
         MultiplyMatrix(&product, a, out);
         SetIdentityMatrix(&identity);
         ExpectNear(product, identity, 1e-3);
         Matrix4D ad, outD, productD, identityD;
         MatrixFloatToDouble(&ad, a);
         ASSERT_EQ(InvertMatrixD(&outD, ad), 0);
         MultiplyMatrixD(&productD, outD, ad);
         SetIdentityMatrixD(&identityD);
         // The double tolerance is 1e-9, against 1e-3 for floats, whose inverse entries reach
         // 5000.
         ExpectNear(productD, identityD, 1e-9);
     }},
    {"the identity inverts to itself in place",
     [] {
         Matrix4 m, identity;
         SetIdentityMatrix(&m);
         SetIdentityMatrix(&identity);
         // Output and input are the same object, so the result must not be spoiled by writes made
         // while the input is still being read.
         EXPECT_EQ(InvertMatrix(&m, m), 0);
         EXPECT_TRUE(SameBytes(m, identity));
         Matrix4D md, identityD;
         SetIdentityMatrixD(&md);
         SetIdentityMatrixD(&identityD);
         EXPECT_EQ(InvertMatrixD(&md, md), 0);
         EXPECT_TRUE(SameBytes(md, identityD));
     }},
    {"a product into its own left or right factor",
     [] {
         const Matrix4 m = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
         const Matrix4 n = {{{2, 0, 1, 0}, {0, 1, 0, 3}, {1, 0, 0, 1}, {0, 2, 1, 0}}};
         // m x n worked by hand: row 0 = (1*2+3*1, 2*1+4*2, 1*1+4*1, 2*3+3*1).
         const Matrix4 expected = {{{5, 10, 5, 9}, {17, 22, 13, 25}, {29, 34, 21, 41}, {41, 46, 29, 57}}};
         Matrix4 left = m;
         // The output aliases the left factor, so a row must not be overwritten before it has been
         // fully read.
         EXPECT_EQ(MultiplyMatrix(&left, left, n), 0);
         EXPECT_TRUE(SameBytes(left, expected));
         Matrix4 right = n;
         // Here the output aliases the right factor instead, and the product must still match the
         // worked result.
         MultiplyMatrix(&right, m, right);
         EXPECT_TRUE(SameBytes(right, expected));
         Matrix4D md, nd, expectedD;
         MatrixFloatToDouble(&md, m);
         MatrixFloatToDouble(&nd, n);
         MatrixFloatToDouble(&expectedD, expected);
         MultiplyMatrixD(&md, md, nd);
         EXPECT_TRUE(SameBytes(md, expectedD));
     }},
    {"a product with a null out stores nothing",
     [] {
         const Matrix4 m = Filled(2);
         // Only the return value is checked: a null out is accepted and still reports 0.
         EXPECT_EQ(MultiplyMatrix(nullptr, m, m), 0);
         const Matrix4D md = FilledD(2);
         EXPECT_EQ(MultiplyMatrixD(nullptr, md, md), 0);
     }},
    {"perspective of a right angle",
     [] {
         Matrix4D out = FilledD(7);
         // Worked: tan(pi/4) = 1, so the y scale is 1 and the x scale is the aspect, 0.75. The z
         // scale is far / (far - near) = 10000 / 9990 and the z offset is -near * far / (far -
         // near) = -100000 / 9990. m[2][3] = 1 copies z into w.
         ASSERT_EQ(BuildPerspectiveFovMatrixD(&out, kPi / 2, 10, 10000, 0.75), 0);
         Matrix4D expected = FilledD(0);
         expected.m[0][0] = 0.75;
         expected.m[1][1] = 1;
         expected.m[2][2] = 10000.0 / 9990.0;
         expected.m[3][2] = -100000.0 / 9990.0;
         expected.m[2][3] = 1;
         ExpectNear(out, expected, 1e-12);
     }},
    {"perspective refuses near = far and a zero field of view",
     [] {
         Matrix4D out = FilledD(7);
         // With near equal to far, far - near is zero. Both refused calls return -1 and leave out
         // as filled.
         EXPECT_EQ(BuildPerspectiveFovMatrixD(&out, kPi / 2, 10, 10, 0.75), -1);
         EXPECT_EQ(BuildPerspectiveFovMatrixD(&out, 0, 10, 10000, 0.75), -1);
         EXPECT_TRUE(SameBytes(out, FilledD(7)));
     }},
    {"a negative aspect takes the screen's height / width",
     [] {
         struct Screen {
             int width, height;
             double aspect;
         };
         // The expected aspect is height / width: 600 / 800 = 0.75 and 720 / 1280 = 0.5625. The
         // 640 x 0 screen is also expected to give 0.75.
         for (const Screen& s : {Screen{800, 600, 0.75}, Screen{640, 0, 0.75}, Screen{1280, 720, 0.5625}}) {
             SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
             SetMatrixScreenSize(s.width, s.height);
             Matrix4D out;
             ASSERT_EQ(BuildPerspectiveFovMatrixD(&out, kPi / 2, 10, 10000, -1), 0);
             EXPECT_NEAR(out.m[0][0], s.aspect, 1e-12);
             ASSERT_EQ(BuildOrthoMatrixD(&out, 480, 0, 1000, -1), 0);
             // The orthographic width is 480 / aspect, for example 480 / 0.75 = 640, so m[0][0] =
             // 2 / 640.
             EXPECT_NEAR(out.m[0][0], 2.0 / (480 / s.aspect), 1e-12);
         }
         // The screen size is global state, so it is reset here; otherwise later checks would see
         // 1280 x 720.
         SetMatrixScreenSize(0, 0);
     }},
    {"orthographic projection, and near and far too close",
     [] {
         Matrix4D out = FilledD(7);
         // A depth range of 0.50005 - 0.5 = 5e-5 is too small and is refused.
         EXPECT_EQ(BuildOrthoMatrixD(&out, 480, 0.5, 0.50005, 0.75), -1);
         EXPECT_TRUE(SameBytes(out, FilledD(7)));
         // Worked: height 480 and aspect 0.75 give width 640, so the x and y scales are 2/640 and
         // 2/480. The depth 1010 - 10 = 1000 gives z scale 1/1000 and offset -10/1000, which maps
         // near to 0 and far to 1.
         ASSERT_EQ(BuildOrthoMatrixD(&out, 480, 10, 1010, 0.75), 0);
         Matrix4D expected = FilledD(0);
         expected.m[0][0] = 2.0 / 640;
         expected.m[1][1] = 2.0 / 480;
         expected.m[2][2] = 1.0 / 1000;
         expected.m[3][2] = -10.0 / 1000;
         expected.m[3][3] = 1;
         ExpectNear(out, expected, 1e-15);
     }},
    {"the viewport maps clip corners to pixel corners",
     [] {
         Matrix4D viewport;
         // With these arguments, the corners below expect y to be flipped: clip (-1, 1) lands on
         // pixel (0, 0) and (1, -1) on (640, 480), while z passes through and w stays 1.
         ASSERT_EQ(BuildViewportMatrixD(&viewport, 320, 240, 640, 480), 0);
         struct Corner {
             double clipX, clipY, pixelX, pixelY;
         };
         for (const Corner& c : {Corner{-1, 1, 0, 0}, Corner{1, -1, 640, 480}, Corner{0, 0, 320, 240}}) {
             Double3 pixel;
             double w = 0;
             // Transforms (x, y, z, 1) and returns the resulting w separately.
             ASSERT_EQ(TransformVector4D(&pixel, &w, Double3{c.clipX, c.clipY, 0.5}, 1, viewport), 0);
             EXPECT_DOUBLE_EQ(pixel.x, c.pixelX);
             EXPECT_DOUBLE_EQ(pixel.y, c.pixelY);
             EXPECT_DOUBLE_EQ(pixel.z, 0.5);
             EXPECT_DOUBLE_EQ(w, 1);
         }
     }},
    {"vectors too short to normalise",
     [] {
         // Expected results: a vector of length 1e-4 normalises to (-1, -1, -1) and reports length
         // 0, while (3, 0, -4) of length 5 normalises to (0.6, 0, -0.8).
         const Float3 tiny = {0.0001f, 0, 0};
         const Float3 n = NormalizeFloat3(tiny);
         EXPECT_EQ(n.x, -1.0f);
         EXPECT_EQ(n.y, -1.0f);
         EXPECT_EQ(n.z, -1.0f);
         EXPECT_EQ(Float3Length(tiny), 0.0f);
         const Float3 unit = NormalizeFloat3(Float3{3, 0, -4});
         EXPECT_FLOAT_EQ(unit.x, 0.6f);
         EXPECT_FLOAT_EQ(unit.z, -0.8f);
         EXPECT_FLOAT_EQ(Float3Length(Float3{3, 0, -4}), 5.0f);
         // 1*4 + 2*-5 + 3*6 = 4 - 10 + 18 = 12.
         EXPECT_FLOAT_EQ(DotProduct3(Float3{1, 2, 3}, Float3{4, -5, 6}), 12.0f);
     }},
    {"planes from a point and a normal",
     [] {
         PlaneD p;
         // The normal (0, 0, 2) is scaled to (0, 0, 1), and d = -(normal · point) = -(0*1 + 0*2 +
         // 1*3) = -3.
         MakePlaneFromPointNormalD(&p, Double3{1, 2, 3}, Double3{0, 0, 2});
         EXPECT_DOUBLE_EQ(p.a, 0);
         EXPECT_DOUBLE_EQ(p.b, 0);
         EXPECT_DOUBLE_EQ(p.c, 1);
         EXPECT_DOUBLE_EQ(p.d, -3);
         // A zero normal is expected to set all four coefficients to -1.
         MakePlaneFromPointNormalD(&p, Double3{1, 2, 3}, Double3{0, 0, 0});
         EXPECT_EQ(p.a, -1);
         EXPECT_EQ(p.b, -1);
         EXPECT_EQ(p.c, -1);
         EXPECT_EQ(p.d, -1);
     }},
    {"the twelve-value layout expands column by column",
     [] {
         // Each row of the 3x4 input becomes a column of the 4x4 output, and the fourth column is
         // (0, 0, 0, 1).
         const Matrix34 in = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
         const Matrix4 expected = {{{1, 5, 9, 0}, {2, 6, 10, 0}, {3, 7, 11, 0}, {4, 8, 12, 1}}};
         Matrix4 out = Filled(7);
         Matrix34ToMatrix4(&out, in);
         EXPECT_TRUE(SameBytes(out, expected));
         out = Filled(7);
         Matrix34AnyToMatrix4(&out, &in);
         EXPECT_TRUE(SameBytes(out, expected));
         // And back: packing the expanded matrix gives the twelve values again, through doubles.
         Matrix4D wide;
         MatrixFloatToDouble(&wide, expected);
         Matrix34D packed;
         EXPECT_EQ(Matrix4DToMatrix34D(&packed, wide), &packed);
         Matrix34 narrow;
         EXPECT_EQ(Matrix34DToMatrix34(&narrow, packed), &narrow);
         EXPECT_TRUE(SameBytes(narrow, in));
         // With ModelDoublePrecision set, Matrix34AnyToMatrix4 reads its input as a Matrix34D.
         // Resetting the flag right after keeps the other checks on the float path.
         DrawSettings.ModelDoublePrecision = 1;
         out = Filled(7);
         Matrix34AnyToMatrix4(&out, &packed);
         DrawSettings.ModelDoublePrecision = 0;
         EXPECT_TRUE(SameBytes(out, expected));
     }},
    {"transforms and transpose in place",
     [] {
         // Rows 0-2 hold rotation and scale and row 3 holds the translation; a point is multiplied
         // as a row vector.
         const Matrix4 m = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {10, 20, 30, 1}}};
         Float3 p = {1, 2, 3};
         // Worked: x = 1*0 + 2*-1 + 3*0 + 10 = 8, y = 1*1 + 20 = 21, z = 3*2 + 30 = 36. The call
         // runs in place, so p must be fully read before it is written.
         TransformFloat3(&p, p, m);
         EXPECT_FLOAT_EQ(p.x, 8);
         EXPECT_FLOAT_EQ(p.y, 21);
         EXPECT_FLOAT_EQ(p.z, 36);
         Float3 v = {1, 2, 3};
         // Without row 3, the same vector gives (-2, 1, 6).
         TransformFloat3RotOnly(&v, v, m);
         EXPECT_FLOAT_EQ(v.x, -2);
         EXPECT_FLOAT_EQ(v.y, 1);
         EXPECT_FLOAT_EQ(v.z, 6);
         Matrix4 t = m;
         // The transpose runs in place, so each pair of entries must be swapped rather than copied
         // one way.
         TransposeMatrix(&t, t);
         for (int r = 0; r < 4; ++r)
             for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[r][c], m.m[c][r]);
         Double3 x = {1, 0, 0}, y = {0, 1, 0}, z, d;
         CrossProductD(&z, x, y);
         EXPECT_EQ(z.z, 1);
         SubtractVectorD(&d, Double3{5, 5, 5}, Double3{1, 2, 3});
         EXPECT_EQ(d.x, 4);
         EXPECT_EQ(d.z, 2);
         Double3 n = {0, 3, 4};
         // (0, 3, 4) has length 5, so it normalises to (0, 0.6, 0.8).
         NormalizeVectorD(&n, n);
         EXPECT_DOUBLE_EQ(n.y, 0.6);
         EXPECT_DOUBLE_EQ(n.z, 0.8);
     }},
};

TEST(Maths, KnownAnswers) {
    for (const KnownAnswer& k : kKnownAnswers) {
        SCOPED_TRACE(k.name);
        k.check();
    }
}

// Random matrices with entries in [-1, 1] and 4 added to the diagonal: far from singular.
struct RandomMatrices {
    // A fixed seed makes every run draw the same matrices, so a failure repeats.
    std::mt19937 random{20261212};
    std::uniform_real_distribution<double> entry{-1.0, 1.0};
    Matrix4D Next() {
        Matrix4D m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m.m[r][c] = entry(random) + (r == c ? 4.0 : 0.0);
        return m;
    }
};

TEST(Maths, RandomMatrixTimesItsInverseIsTheIdentity) {
    RandomMatrices source;
    Matrix4 identity;
    Matrix4D identityD;
    SetIdentityMatrix(&identity);
    SetIdentityMatrixD(&identityD);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        Matrix4D ad = source.Next();
        Matrix4 a;
        // The float matrix is the double one rounded, so the two checks work on nearly equal
        // inputs.
        MatrixDoubleToFloat(&a, ad);
        Matrix4 inverse, product;
        ASSERT_EQ(InvertMatrix(&inverse, a), 0);
        MultiplyMatrix(&product, a, inverse);
        // The float check uses a x inverse and the double check inverse x ad; both must come
        // within 1e-5 of the identity.
        ExpectNear(product, identity, 1e-5);
        Matrix4D inverseD, productD;
        ASSERT_EQ(InvertMatrixD(&inverseD, ad), 0);
        MultiplyMatrixD(&productD, inverseD, ad);
        ExpectNear(productD, identityD, 1e-5);
        // In place gives the same bytes.
        Matrix4 inPlace = a;
        // The in-place inverse must match the out-of-place result byte for byte.
        InvertMatrix(&inPlace, inPlace);
        EXPECT_TRUE(SameBytes(inPlace, inverse));
    }
}

TEST(Maths, FloatAndDoubleFormsAgree) {
    RandomMatrices source;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        Matrix4D ad = source.Next(), bd = source.Next();
        // Round the double inputs to float first, so both forms start from the same values.
        Matrix4 a, b;
        MatrixDoubleToFloat(&a, ad);
        MatrixDoubleToFloat(&b, bd);
        MatrixFloatToDouble(&ad, a);
        MatrixFloatToDouble(&bd, b);
        Matrix4 product, inverse;
        Matrix4D productD, inverseD, wide;
        MultiplyMatrix(&product, a, b);
        MultiplyMatrixD(&productD, ad, bd);
        MatrixFloatToDouble(&wide, product);
        // A relative tolerance is used because product entries reach about 25 when two diagonals
        // near 5 meet.
        ExpectRelativelyNear(wide, productD, 1e-6);
        ASSERT_EQ(InvertMatrix(&inverse, a), 0);
        ASSERT_EQ(InvertMatrixD(&inverseD, ad), 0);
        MatrixFloatToDouble(&wide, inverse);
        ExpectRelativelyNear(wide, inverseD, 1e-6);
    }
}

TEST(Maths, LookAtAxesAreOrthonormal) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const Double3 eye = {coordinate(random), coordinate(random), coordinate(random)};
        const Double3 target = {coordinate(random), coordinate(random), coordinate(random)};
        const Double3 up = {0, 1, 0};
        Matrix4D view;
        ASSERT_EQ(BuildLookAtMatrixD(&view, eye, target, up), 0);
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                // Dot product of columns a and b of the rotation part: orthonormal axes give 1
                // when a equals b and 0 otherwise.
                const double dot =
                    view.m[0][a] * view.m[0][b] + view.m[1][a] * view.m[1][b] + view.m[2][a] * view.m[2][b];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-12) << "axes " << a << " " << b;
            }
            // Column 3 stays zero, so the view matrix has no projective part.
            EXPECT_EQ(view.m[a][3], 0.0);
        }
        EXPECT_EQ(view.m[3][3], 1.0);
        // The eye goes to the origin, the target onto the positive z axis, up into the upper half.
        Double3 p;
        double w;
        // A w of 1 applies the translation row as well as the rotation.
        TransformVector4D(&p, &w, eye, 1, view);
        EXPECT_NEAR(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 0.0, 1e-9);
        TransformVector4D(&p, &w, target, 1, view);
        EXPECT_NEAR(p.x, 0.0, 1e-9);
        EXPECT_NEAR(p.y, 0.0, 1e-9);
        EXPECT_GT(p.z, 0.0);
        // A w of 0 drops the translation, so only the direction of up is tested.
        TransformVector4D(&p, &w, up, 0, view);
        EXPECT_GE(p.y, 0.0);
    }
}

}  // namespace
