// Vector and matrix maths: identity, products, inversion, view and projection builders, planes, vectors.
#include "Library/Main/DxMath.h"

#include <cmath>

#include "Library/Main/DxGraphics.h"

namespace RaZod {

namespace {

// Set by SetMatrixScreenSize; only the default aspect ratio reads them.
int ScreenWidth = 0;
int ScreenHeight = 0;

// Both identities are constant-initialised, so the identity setters are plain copies that need no
// start-up.
constexpr Matrix4 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr Matrix4D kIdentityD = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Determinants this close to zero count as singular, for floats and doubles alike.
constexpr double kSingularLimit = 1e-7;

// One entry of a x b: row r of a times column c of b.
template <typename T>
inline T ProductEntry(const T (&a)[4][4], const T (&b)[4][4], int r, int c) {
    // Example: A translates by its fourth row (5, 0, 0, 1) and B scales x by 2. Entry [3][0] of A
    // x B is then 5 x 2 = 10, so the move is applied first and its offset is then scaled, as
    // row-vector order requires.
    return a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
}

// The product goes through a temporary so that out may be a or b.
template <typename M>
inline void Multiply(M* out, const M& a, const M& b) {
    const auto& A = a.m;
    const auto& B = b.m;
    M t;
    t.m[0][0] = ProductEntry(A, B, 0, 0);
    t.m[0][1] = ProductEntry(A, B, 0, 1);
    t.m[0][2] = ProductEntry(A, B, 0, 2);
    t.m[0][3] = ProductEntry(A, B, 0, 3);
    t.m[1][0] = ProductEntry(A, B, 1, 0);
    t.m[1][1] = ProductEntry(A, B, 1, 1);
    t.m[1][2] = ProductEntry(A, B, 1, 2);
    t.m[1][3] = ProductEntry(A, B, 1, 3);
    t.m[2][0] = ProductEntry(A, B, 2, 0);
    t.m[2][1] = ProductEntry(A, B, 2, 1);
    t.m[2][2] = ProductEntry(A, B, 2, 2);
    t.m[2][3] = ProductEntry(A, B, 2, 3);
    t.m[3][0] = ProductEntry(A, B, 3, 0);
    t.m[3][1] = ProductEntry(A, B, 3, 1);
    t.m[3][2] = ProductEntry(A, B, 3, 2);
    t.m[3][3] = ProductEntry(A, B, 3, 3);
    *out = t;
}

// Inverse by cofactors: each 3x3 cofactor is expanded along the 2x2 minors of rows 0-1 (s) and rows 2-3 (c),
// and the determinant, expanded by complementary minors, is the sum of all 24 signed products of one entry
// from each row and column. Every entry of the result is the adjugate's entry over the determinant. The input
// is copied first, so out may be in.
template <typename T, typename M>
inline int Invert(M* out, const M& in) {
    const M a = in;
    const auto& m = a.m;
    // Example: for diag(2, 2, 2, 2), s0 = m00 x m11 = 4 and c5 = m22 x m33 = 4, and every other
    // minor is 0. So det = s0 x c5 = 16 and r[0][0] = m11 x c5 / 16 = 0.5.
    const T s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const T s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const T s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const T s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const T s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const T s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const T c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    const T c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const T c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const T c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const T c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const T c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const T det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The test runs in double for both types and is absolute, not relative to the entries. So
    // diag(0.01, 0.01, 0.01, 0.01), with det 1e-8, returns -1. Nothing has been written to out
    // before this line.
    if (static_cast<double>(det) > -kSingularLimit && static_cast<double>(det) < kSingularLimit) return -1;
    auto& r = out->m;
    // Each entry is the signed cofactor of the transposed position. Rows 0-1 of the result take
    // the row-1 or row-0 entries with the c minors of rows 2-3.
    r[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) / det;
    r[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) / det;
    // Columns 2-3 mirror this with the row-3 or row-2 entries and the s minors of rows 0-1, so
    // each cofactor costs three products.
    r[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) / det;
    r[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) / det;
    r[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) / det;
    r[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) / det;
    r[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) / det;
    r[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) / det;
    r[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) / det;
    r[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) / det;
    r[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) / det;
    r[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) / det;
    r[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) / det;
    r[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) / det;
    r[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) / det;
    r[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) / det;
    return 0;
}

// height / width of the stored screen when both are set, else 0.75; used in place of a negative aspect.
double DefaultAspect(double aspect) {
    // Only a negative aspect falls back to the default; an aspect of exactly 0 is used as given.
    if (aspect >= 0.0) return aspect;
    // Example: after SetMatrixScreenSize(1280, 720) the default is 720 / 1280 = 0.5625.
    if (ScreenWidth != 0 && ScreenHeight != 0) return static_cast<double>(ScreenHeight) / ScreenWidth;
    return 0.75;
}

double Dot(const Double3& a, const Double3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

int SetIdentityMatrix(Matrix4* out) {
    *out = kIdentity;
    return 0;
}

int SetIdentityMatrixD(Matrix4D* out) {
    *out = kIdentityD;
    return 0;
}

int MatrixDoubleToFloat(Matrix4* out, const Matrix4D& in) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in.m[r][c]);
    return 0;
}

int MatrixFloatToDouble(Matrix4D* out, const Matrix4& in) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = in.m[r][c];
    return 0;
}

int MultiplyMatrix(Matrix4* out, const Matrix4& a, const Matrix4& b) {
    if (out != nullptr) Multiply(out, a, b);
    return 0;
}

int MultiplyMatrixD(Matrix4D* out, const Matrix4D& a, const Matrix4D& b) {
    if (out != nullptr) Multiply(out, a, b);
    return 0;
}

// T is float here, so the minors, the determinant and the divisions are all float. Only the
// singularity test widens to double.
int InvertMatrix(Matrix4* out, const Matrix4& in) { return Invert<float>(out, in); }

int InvertMatrixD(Matrix4D* out, const Matrix4D& in) { return Invert<double>(out, in); }

int TransposeMatrix(Matrix4* out, const Matrix4& in) {
    // The copy lets out be in: without it, writing m[0][1] would overwrite m[1][0] before it is
    // read.
    const Matrix4 t = in;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = t.m[c][r];
    return 0;
}

int BuildLookAtMatrixD(Matrix4D* out, const Double3& eye, const Double3& target, const Double3& up) {
    Double3 d, side, x, y, z;
    // d points from the eye to the target and is left unnormalised. Its length does not matter,
    // because side and y are normalised afterwards.
    SubtractVectorD(&d, target, eye);
    CrossProductD(&side, up, d);
    NormalizeVectorD(&x, side);
    // y is rebuilt from d and side, so an up vector that is not perpendicular to the view still
    // yields three orthogonal axes.
    CrossProductD(&y, d, side);
    NormalizeVectorD(&y, y);
    NormalizeVectorD(&z, d);
    auto& m = out->m;
    // The three axes go into the columns, so p x M projects p onto them, and the fourth row
    // subtracts the eye's projections. Example: eye (0, 0, -5), target the origin and up (0, 1, 0)
    // give x (1, 0, 0), y (0, 1, 0), z (0, 0, 1) and m[3][2] = 5. The origin therefore lands at
    // view depth 5.
    m[0][0] = x.x, m[0][1] = y.x, m[0][2] = z.x, m[0][3] = 0.0;
    m[1][0] = x.y, m[1][1] = y.y, m[1][2] = z.y, m[1][3] = 0.0;
    m[2][0] = x.z, m[2][1] = y.z, m[2][2] = z.z, m[2][3] = 0.0;
    m[3][0] = -Dot(x, eye), m[3][1] = -Dot(y, eye), m[3][2] = -Dot(z, eye), m[3][3] = 1.0;
    return 0;
}

int BuildOrthoMatrixD(Matrix4D* out, double size, double nearZ, double farZ, double aspect) {
    aspect = DefaultAspect(aspect);
    // Checked before *out is cleared, so a failure leaves out as it was.
    if (std::fabs(nearZ - farZ) < 1e-4) return -1;
    *out = Matrix4D{};
    // size / aspect is the volume's width. Example: size 10 with aspect 0.75 gives a width of
    // 13.33 and m[0][0] = 0.15.
    out->m[0][0] = 2.0 / (size / aspect);
    out->m[1][1] = 2.0 / size;
    // With these two entries, z = near maps to 0 and z = far to 1. Example: near 1, far 11 gives
    // 0.1 x 6 - 0.1 = 0.5 for z = 6.
    out->m[2][2] = 1.0 / (farZ - nearZ);
    out->m[3][2] = nearZ / (nearZ - farZ);
    out->m[3][3] = 1.0;
    return 0;
}

int BuildPerspectiveFovMatrixD(Matrix4D* out, double fov, double nearZ, double farZ, double aspect) {
    aspect = DefaultAspect(aspect);
    const double s = std::sin(fov / 2.0);
    const double c = std::cos(fov / 2.0);
    if (std::fabs(farZ - nearZ) < 1e-4) return -1;
    if (std::fabs(s) < 1e-4) return -1;
    // cot is the vertical scale: fov = pi / 2 makes s equal c, so cot = 1.
    const double cot = c / s;
    *out = Matrix4D{};
    // x is scaled by cot divided by width / height; aspect 0.75 turns cot 1 into 0.75.
    out->m[0][0] = cot * aspect;
    out->m[1][1] = cot;
    out->m[2][2] = farZ / (farZ - nearZ);
    // m[2][3] = 1 copies view z into w for the perspective divide, and m[3][3] = 0 keeps the input
    // w out of it.
    out->m[2][3] = 1.0;
    // Example: near 1, far 11 gives m[2][2] = 1.1 and m[3][2] = -1.1. Then z = 1 maps to 0, and z
    // = 11 maps to 11, which becomes 1 after the divide by w = 11.
    out->m[3][2] = -nearZ * out->m[2][2];
    out->m[3][3] = 0.0;
    return 0;
}

int BuildViewportMatrixD(Matrix4D* out, double centreX, double centreY, double width, double height) {
    *out = Matrix4D{};
    // Example: width 640, height 480, centre (320, 240). Clip x = 1 goes to 640, clip y = 1 to 0
    // (the top), and clip (0, 0) to the centre. The centre is in pixels, not the top-left corner.
    out->m[0][0] = width * 0.5;
    out->m[1][1] = height * -0.5;
    out->m[2][2] = 1.0;
    out->m[3][3] = 1.0;
    out->m[3][0] = centreX;
    out->m[3][1] = centreY;
    out->m[3][2] = 0.0;
    return 0;
}

int SetMatrixScreenSize(int width, int height) {
    // Read only by DefaultAspect in later builder calls; matrices already built keep the aspect
    // they were made with.
    ScreenWidth = width;
    ScreenHeight = height;
    return 0;
}

void MakePlaneFromPointNormalD(PlaneD* out, const Double3& point, const Double3& normal) {
    // Example: point (0, 2, 0) with normal (0, 3, 0) gives the unit normal (0, 1, 0) and d = -2,
    // which is the plane y = 2.
    const double lengthSquared = Dot(normal, normal);
    // The fallback (-1, -1, -1) has length sqrt(3), not 1, which sets it apart from any normalised
    // result.
    if (lengthSquared < 1e-9) {
        *out = PlaneD{-1.0, -1.0, -1.0, -1.0};
        return;
    }
    const double length = std::sqrt(lengthSquared);
    const Double3 n = {normal.x / length, normal.y / length, normal.z / length};
    *out = PlaneD{n.x, n.y, n.z, -Dot(n, point)};
}

Float3 NormalizeFloat3(Float3 v) {
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // The limit is on the squared length, so vectors shorter than about 3.2e-4 give (-1, -1, -1).
    if (static_cast<double>(lengthSquared) < 1e-7) return Float3{-1.0f, -1.0f, -1.0f};
    // The root is taken in double and narrowed back to float.
    const float length = static_cast<float>(std::sqrt(static_cast<double>(lengthSquared)));
    return Float3{v.x / length, v.y / length, v.z / length};
}

float Float3Length(Float3 v) {
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Same limit as NormalizeFloat3, so both agree on which vectors count as zero.
    if (static_cast<double>(lengthSquared) < 1e-7) return 0.0f;
    return static_cast<float>(std::sqrt(static_cast<double>(lengthSquared)));
}

// The terms are summed in the order y, x, z. In float arithmetic the last bits can differ from an
// x, y, z sum.
float DotProduct3(const Float3& a, const Float3& b) { return a.y * b.y + a.x * b.x + a.z * b.z; }

int NormalizeVectorD(Double3* out, const Double3& in) {
    const double length = std::sqrt(Dot(in, in));
    *out = Double3{in.x / length, in.y / length, in.z / length};
    return 0;
}

// The braced temporary is complete before the assignment, so out may be a or b.
int CrossProductD(Double3* out, const Double3& a, const Double3& b) {
    *out = Double3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return 0;
}

int SubtractVectorD(Double3* out, const Double3& a, const Double3& b) {
    *out = Double3{a.x - b.x, a.y - b.y, a.z - b.z};
    return 0;
}

int TransformVector4D(Double3* outXYZ, double* outW, const Double3& inXYZ, double inW, const Matrix4D& m) {
    const double x = inXYZ.x, y = inXYZ.y, z = inXYZ.z, w = inW;
    const auto& M = m.m;
    // Each output component is the dot of (x, y, z, w) with one column of m. With w = 1 row 3 adds
    // the translation; with w = 0 it adds nothing.
    const Double3 r = {x * M[0][0] + y * M[1][0] + z * M[2][0] + w * M[3][0],
                       x * M[0][1] + y * M[1][1] + z * M[2][1] + w * M[3][1],
                       x * M[0][2] + y * M[1][2] + z * M[2][2] + w * M[3][2]};
    // rw is the homogeneous w; after a perspective matrix it holds the divisor for the projected
    // xyz.
    const double rw = x * M[0][3] + y * M[1][3] + z * M[2][3] + w * M[3][3];
    *outXYZ = r;
    *outW = rw;
    return 0;
}

int TransformFloat3(Float3* out, const Float3& in, const Matrix4& m) {
    const float x = in.x, y = in.y, z = in.z;
    // Row 3 is added as it stands, as for w = 1. The resulting w is not computed, so a projective
    // matrix gives an undivided result.
    const auto& M = m.m;
    *out = Float3{x * M[0][0] + y * M[1][0] + z * M[2][0] + M[3][0], x * M[0][1] + y * M[1][1] + z * M[2][1] + M[3][1],
                  x * M[0][2] + y * M[1][2] + z * M[2][2] + M[3][2]};
    return 0;
}

int TransformFloat3RotOnly(Float3* out, const Float3& in, const Matrix4& m) {
    const float x = in.x, y = in.y, z = in.z;
    // Rows 0-2 only: directions and normals are rotated and scaled but never translated.
    const auto& M = m.m;
    *out = Float3{x * M[0][0] + y * M[1][0] + z * M[2][0], x * M[0][1] + y * M[1][1] + z * M[2][1],
                  x * M[0][2] + y * M[1][2] + z * M[2][2]};
    return 0;
}

void Matrix34ToMatrix4(Matrix4* out, const Matrix34& in) {
    // in.m[k][r] is row r of column k, so stored columns become rows. Example: in.m[0][3] = 5
    // becomes out m[3][0] = 5, the x translation.
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] = in.m[0][r];
        out->m[r][1] = in.m[1][r];
        out->m[r][2] = in.m[2][r];
        out->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

void Matrix34AnyToMatrix4(Matrix4* out, const void* in) {
    // The flag is read at every call, so the buffer behind in must match the setting at the moment
    // of the call.
    if (!DrawSettings.ModelDoublePrecision) {
        Matrix34ToMatrix4(out, *static_cast<const Matrix34*>(in));
        return;
    }
    const Matrix34D& d = *static_cast<const Matrix34D*>(in);
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] = static_cast<float>(d.m[0][r]);
        out->m[r][1] = static_cast<float>(d.m[1][r]);
        out->m[r][2] = static_cast<float>(d.m[2][r]);
        out->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

Matrix34* Matrix34DToMatrix34(Matrix34* out, const Matrix34D& in) {
    // Both sides share one layout, so entries map one to one and only precision is lost.
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 4; ++r) out->m[k][r] = static_cast<float>(in.m[k][r]);
    return out;
}

Matrix34D* Matrix4DToMatrix34D(Matrix34D* out, const Matrix4D& in) {
    // This reverses Matrix34ToMatrix4's mapping: stored row k takes column k of the 4x4 matrix.
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 4; ++r) out->m[k][r] = in.m[r][k];
    return out;
}

}  // namespace RaZod
