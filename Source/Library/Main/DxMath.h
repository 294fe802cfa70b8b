// Vector and matrix maths shared by the camera, projections, lights, both renderers and the model code.
//
// Matrices are stored row by row (m[r][c]); points are row vectors multiplied from the left (p' = p x M),
// so the translation sits in the fourth row and A x B applies A first, then B. Nothing needs setting up:
// every function is pure apart from SetMatrixScreenSize, which stores the screen size that the projection
// builders use for their default aspect ratio (0 x 0 until it is called). No function takes a lock; call
// SetMatrixScreenSize and the projection builders from the thread that drives graphics.
//
// Unless a function says otherwise it writes its result through its first argument and returns 0. Where a
// function is marked "in place", its output may be the same object as one of its inputs. Failures (-1) leave
// the output exactly as it was.
#pragma once

namespace RaZod {

struct Float3 {
    float x, y, z;
};

struct Double3 {
    double x, y, z;
};

struct Matrix4 {
    float m[4][4];
};

struct Matrix4D {
    double m[4][4];
};

// The twelve-value layout of the model code: stored row r (r = 0, 1, 2) holds column r of the 4x4 matrix,
// (m0r, m1r, m2r, m3r); the fourth column is taken as (0, 0, 0, 1).
struct Matrix34 {
    float m[3][4];
};

struct Matrix34D {
    double m[3][4];
};

// The plane a*x + b*y + c*z + d = 0 with (a, b, c) of unit length.
struct PlaneD {
    double a, b, c, d;
};


int SetIdentityMatrix(Matrix4* out);
int SetIdentityMatrixD(Matrix4D* out);
int MatrixDoubleToFloat(Matrix4* out, const Matrix4D& in);
int MatrixFloatToDouble(Matrix4D* out, const Matrix4& in);

// out = a x b, in place; a null out stores nothing.
int MultiplyMatrix(Matrix4* out, const Matrix4& a, const Matrix4& b);
int MultiplyMatrixD(Matrix4D* out, const Matrix4D& a, const Matrix4D& b);

// In place; -1 when the determinant lies strictly between -1e-7 and 1e-7.
int InvertMatrix(Matrix4* out, const Matrix4& in);
int InvertMatrixD(Matrix4D* out, const Matrix4D& in);

// In place.
int TransposeMatrix(Matrix4* out, const Matrix4& in);

// Left-handed view matrix. An eye equal to the target or an up parallel to the view gives non-finite entries.
int BuildLookAtMatrixD(Matrix4D* out, const Double3& eye, const Double3& target, const Double3& up);

// aspect is height / width; a negative aspect takes the stored screen's (0.75 while it has a zero side).
// Depth maps near to 0 and far to 1. -1 when near and far lie closer than 1e-4 (perspective also when
// |sin(fov / 2)| < 1e-4). size is the height of the orthographic view volume, fov the vertical angle in radians.
int BuildOrthoMatrixD(Matrix4D* out, double size, double nearZ, double farZ, double aspect);
int BuildPerspectiveFovMatrixD(Matrix4D* out, double fov, double nearZ, double farZ, double aspect);

// Maps clip space (x, y from -1 to 1, y up) to pixels around the centre, y down.
int BuildViewportMatrixD(Matrix4D* out, double centreX, double centreY, double width, double height);

int SetMatrixScreenSize(int width, int height);

// A zero normal (squared length below 1e-9) gives (-1, -1, -1, -1).
void MakePlaneFromPointNormalD(PlaneD* out, const Double3& point, const Double3& normal);

// (-1, -1, -1) when the squared length is below 1e-7.
Float3 NormalizeFloat3(Float3 v);
// 0 when the squared length is below 1e-7.
float Float3Length(Float3 v);
float DotProduct3(const Float3& a, const Float3& b);

// In place; a zero vector gives non-finite components.
int NormalizeVectorD(Double3* out, const Double3& in);
int CrossProductD(Double3* out, const Double3& a, const Double3& b);
int SubtractVectorD(Double3* out, const Double3& a, const Double3& b);

// (x, y, z, w) x m, split into xyz and w. The input is read completely before anything is written.
int TransformVector4D(Double3* outXYZ, double* outW, const Double3& inXYZ, double inW, const Matrix4D& m);
// (x, y, z, 1) x m with w dropped; in place.
int TransformFloat3(Float3* out, const Float3& in, const Matrix4& m);
// (x, y, z) x the upper 3x3 of m; in place.
int TransformFloat3RotOnly(Float3* out, const Float3& in, const Matrix4& m);

void Matrix34ToMatrix4(Matrix4* out, const Matrix34& in);
// in points at a Matrix34D when the model word of the draw settings (DrawSettings.ModelDoublePrecision) is on,
// else at a Matrix34.
void Matrix34AnyToMatrix4(Matrix4* out, const void* in);
Matrix34* Matrix34DToMatrix34(Matrix34* out, const Matrix34D& in);
// The fourth column is dropped.
Matrix34D* Matrix4DToMatrix34D(Matrix34D* out, const Matrix4D& in);

}  // namespace RaZod
