#pragma once

#include "core/Matrix.h"

// Dense n by n matrices here are arrays of n * n floats stored column by column, as Matrix3D is: the element in
// row i and column j is entry j * n + i. Permutations are arrays of n row indices, so n is at most 65536.

namespace Kz
{
	namespace Math
	{
		// Gaussian elimination with scaled partial pivoting. On success r holds the solution and the matrix the
		// eliminated upper triangle. False for a zero row or a column without a usable pivot; the arrays are
		// then partly modified.
		bool SolveLinearSystem(int32 n, float *matrix, float *r);

		// Crout's method with scaled partial pivoting: the matrix is replaced by its LU factors (L below the
		// diagonal with a unit diagonal implied, U on and above it) of the matrix whose row i is row index[i] of
		// the input. detSign (may be null) receives +1 or -1 by the parity of the row exchanges.
		bool LUDecompose(int32 n, float *matrix, uint16 *index, float *detSign);

		// Solves with the factors of LUDecompose; r and x must be different arrays.
		void LUBacksubstitute(int32 n, const float *matrix, const uint16 *index, const float *r, float *x);

		// One step of iterative refinement of x, given the matrix before decomposition and its factors.
		void LURefineSolution(int32 n, const float *matrix, const float *lu, const uint16 *index, const float *r, float *x);

		// Solves a[i] x[i - 1] + b[i] x[i] + c[i] x[i + 1] = r[i] without pivoting (a[0] and c[n - 1] are not
		// used): the system must be diagonally dominant or otherwise stable.
		void SolveTridiagonalSystem(int32 n, const float *a, const float *b, const float *c, const float *r, float *x);

		// Cyclic Jacobi rotations on the upper triangle of a symmetric matrix. Column k of the eigenvectors is
		// the unit eigenvector of eigenvalue k; the eigenvalues are not sorted. eigenvalue may be null.
		void CalculateEigensystem(const Matrix3D& m, Vector3D *eigenvalue, Matrix3D *eigenvector);

		// The centroid and three perpendicular unit axes of a point set, in decreasing order of spread.
		// Without points the centre is the origin and the axes are x, y and z.
		void CalculatePrincipalAxes(int32 count, const Point3D *vertex, Point3D *center, Vector3D *axis);
	}
}
