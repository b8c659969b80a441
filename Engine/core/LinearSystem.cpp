/*
 * Solves small dense and tridiagonal linear systems, and finds the eigenvectors of symmetric 3 by
 * 3 matrices and from them the principal axes of a point set. The dense solvers share column-major
 * storage, row scales for choosing pivots, and scratch space that spills to the main heap.
 * One-shot elimination destroys its inputs. For several right-hand sides, factor once, then
 * substitute with the factors and row index this produces, and optionally refine each solution
 * against a copy of the matrix kept from before factoring.
 */
#include "core/LinearSystem.h"
#include "core/Heap.h"

using namespace Kz;

namespace
{
	constexpr int32 kLocalScratchCount = 64;

	// Scratch floats for one call: small systems use the inline buffer, larger ones a heap block that is
	// released on every path. A failed allocation leaves the array empty.
	class ScratchArray
	{
		private:

			// Points to the inline buffer, to an owned heap block, or is null after a failed
			// allocation.
			float	*data;
			float	local[kLocalScratchCount];

		public:

			explicit ScratchArray(int32 count)
			{
				data = (count <= kLocalScratchCount) ? local : static_cast<float *>(MemoryMgr::mainHeap.Allocate((machine_size) count * sizeof(float), kMemBlockArray));
			}

			~ScratchArray()
			{
				// The inline buffer has no block header in front of it, so it must not reach the
				// heap's release.
				if ((data) && (data != local))
				{
					Heap::Release(data, true);
				}
			}

			// A copy would point into the other object's inline buffer or release the same heap
			// block twice.
			ScratchArray(const ScratchArray&) = delete;
			ScratchArray& operator =(const ScratchArray&) = delete;

			operator float *(void) const
			{
				return (data);
			}
	};

	// Element (i, j) of a column-major n by n array.
	inline float& At(float *a, int32 n, int32 i, int32 j)
	{
		// The factors are widened before multiplying, because j * n can exceed 32 bits at the
		// sizes LUDecompose accepts. For n = 3, element (1, 2) is at 2 * 3 + 1 = 7.
		return (a[(machine_size) j * (machine_size) n + (machine_size) i]);
	}

	inline float At(const float *a, int32 n, int32 i, int32 j)
	{
		return (a[(machine_size) j * (machine_size) n + (machine_size) i]);
	}

	// scale[i] = 1 / the largest absolute value in row i; false when a row is entirely zero.
	bool CalculateRowScales(int32 n, const float *a, float *scale)
	{
		for (int32 i = 0; i < n; i++)
		{
			float largest = 0.0F;
			for (int32 j = 0; j < n; j++)
			{
				largest = Fmax(largest, std::fabs(At(a, n, i, j)));
			}

			// A zero row makes the matrix singular, and its scale would be a division by zero.
			if (largest == 0.0F)
			{
				return (false);
			}

			// A row (2, -8, 4) gets the scale 1/8, so its first element competes as 0.25 in the
			// pivot search. This keeps a row from winning merely because its equation was
			// multiplied by a large factor.
			scale[i] = 1.0F / largest;
		}

		return (true);
	}

	void ExchangeRows(int32 n, float *a, int32 p, int32 q)
	{
		for (int32 j = 0; j < n; j++)
		{
			float t = At(a, n, p, j);
			At(a, n, p, j) = At(a, n, q, j);
			At(a, n, q, j) = t;
		}
	}
}

// Gaussian elimination with scaled row pivoting, then back substitution. The matrix is overwritten
// and r becomes the solution; after a false return either may be partly changed. For rows (0, 2)
// and (4, 0) with r = (2, 8), the rows are exchanged and r ends as (2, 1).
bool Math::SolveLinearSystem(int32 n, float *matrix, float *r)
{
	if (n <= 0)
	{
		return (false);
	}

	ScratchArray scale(n);
	if ((!scale) || (!CalculateRowScales(n, matrix, scale)))
	{
		return (false);
	}

	for (int32 k = 0; k < n - 1; k++)
	{
		// Only a strictly larger scaled value replaces a candidate, so the first row wins ties.
		int32 pivot = k;
		float largest = std::fabs(At(matrix, n, k, k)) * scale[k];
		for (int32 i = k + 1; i < n; i++)
		{
			float value = std::fabs(At(matrix, n, i, k)) * scale[i];
			if (value > largest)
			{
				largest = value;
				pivot = i;
			}
		}

		if (largest == 0.0F)
		{
			return (false);
		}

		if (pivot != k)
		{
			ExchangeRows(n, matrix, pivot, k);
			float t = r[pivot];
			r[pivot] = r[k];
			r[k] = t;
			// The scale follows its row down. Slot k needs no new value, since later searches
			// start below it.
			scale[pivot] = scale[k];
		}

		float inverse = 1.0F / At(matrix, n, k, k);
		for (int32 i = k + 1; i < n; i++)
		{
			float f = At(matrix, n, i, k) * inverse;
			r[i] -= f * r[k];
			// Columns left of the diagonal may keep rounding residue, which is harmless because
			// back substitution reads only the diagonal and what lies right of it.
			for (int32 j = 0; j < n; j++)
			{
				At(matrix, n, i, j) -= f * At(matrix, n, k, j);
			}
		}
	}

	for (int32 i = n - 1; i >= 0; i--)
	{
		float sum = r[i];
		for (int32 j = i + 1; j < n; j++)
		{
			sum -= At(matrix, n, i, j) * r[j];
		}

		r[i] = sum / At(matrix, n, i, i);
	}

	return (true);
}

// Factors the matrix in place, column by column: the multipliers of L go below the diagonal, whose
// own ones are implied, and U takes the rest. On success index[i] is the original row now at row
// i. A false return leaves the matrix partly factored and detSign unwritten.
bool Math::LUDecompose(int32 n, float *matrix, uint16 *index, float *detSign)
{
	// Row numbers must fit the 16-bit index, whose largest value is 65535.
	if ((n <= 0) || (n > 65536))
	{
		return (false);
	}

	ScratchArray scale(n);
	if ((!scale) || (!CalculateRowScales(n, matrix, scale)))
	{
		return (false);
	}

	for (int32 i = 0; i < n; i++)
	{
		index[i] = (uint16) i;
	}

	float sign = 1.0F;
	for (int32 j = 0; j < n; j++)
	{
		for (int32 i = 1; i < j; i++)
		{
			float sum = At(matrix, n, i, j);
			for (int32 k = 0; k < i; k++)
			{
				sum -= At(matrix, n, i, k) * At(matrix, n, k, j);
			}

			At(matrix, n, i, j) = sum;
		}

		// Only a strictly larger scaled value replaces a candidate, so the first row wins ties.
		int32 imax = -1;
		float largest = 0.0F;
		for (int32 i = j; i < n; i++)
		{
			float sum = At(matrix, n, i, j);
			for (int32 k = 0; k < j; k++)
			{
				sum -= At(matrix, n, i, k) * At(matrix, n, k, j);
			}

			At(matrix, n, i, j) = sum;
			float value = std::fabs(sum) * scale[i];
			if (value > largest)
			{
				largest = value;
				imax = i;
			}
		}

		if (imax < 0)
		{
			return (false);
		}

		if (imax != j)
		{
			// Whole rows move, including the multipliers already stored at the left, so that L
			// stays consistent with the row index.
			ExchangeRows(n, matrix, imax, j);
			uint16 t = index[imax];
			index[imax] = index[j];
			index[j] = t;
			sign = -sign;
			scale[imax] = scale[j];
		}

		if (j < n - 1)
		{
			float inverse = 1.0F / At(matrix, n, j, j);
			for (int32 i = j + 1; i < n; i++)
			{
				At(matrix, n, i, j) *= inverse;
			}
		}
	}

	// The determinant is this sign times the product of the factored diagonal.
	if (detSign)
	{
		*detSign = sign;
	}

	return (true);
}

void Math::LUBacksubstitute(int32 n, const float *matrix, const uint16 *index, const float *r, float *x)
{
	for (int32 i = 0; i < n; i++)
	{
		// Applies the row exchanges: with index (2, 0, 1), x starts as (r[2], r[0], r[1]). r and x
		// must be separate arrays, or entries would be overwritten before they are read.
		x[i] = r[index[i]];
	}

	for (int32 i = 0; i < n; i++)
	{
		float sum = x[i];
		for (int32 k = 0; k < i; k++)
		{
			sum -= At(matrix, n, i, k) * x[k];
		}

		// No division here, because L has ones on its diagonal.
		x[i] = sum;
	}

	for (int32 i = n - 1; i >= 0; i--)
	{
		float sum = x[i];
		for (int32 k = i + 1; k < n; k++)
		{
			sum -= At(matrix, n, i, k) * x[k];
		}

		x[i] = sum / At(matrix, n, i, i);
	}
}

// One refinement step: computes matrix * x - r, solves for the error through the factors, and
// subtracts it from x. The matrix must be the unfactored one, while lu and index come from
// LUDecompose.
void Math::LURefineSolution(int32 n, const float *matrix, const float *lu, const uint16 *index, const float *r, float *x)
{
	if (n <= 0)
	{
		return;
	}

	// The residual and the correction; without scratch the solution stays as it is.
	ScratchArray scratch(n * 2);
	if (!scratch)
	{
		return;
	}

	float *residual = scratch;
	float *correction = residual + n;

	// The residual is accumulated in double: refinement gains nothing from a residual as coarse as x.
	for (int32 i = 0; i < n; i++)
	{
		double sum = -(double) r[i];
		for (int32 k = 0; k < n; k++)
		{
			sum += (double) At(matrix, n, i, k) * (double) x[k];
		}

		residual[i] = (float) sum;
	}

	LUBacksubstitute(n, lu, index, residual, correction);
	for (int32 i = 0; i < n; i++)
	{
		x[i] -= correction[i];
	}
}

// Row i reads a[i] * x[i-1] + b[i] * x[i] + c[i] * x[i+1] = r[i]; a[0] and c[n-1] are not read.
// There is no pivoting, so a zero b[0] or a later pivot that cancels to zero spoils the result.
void Math::SolveTridiagonalSystem(int32 n, const float *a, const float *b, const float *c, const float *r, float *x)
{
	if (n <= 0)
	{
		return;
	}

	ScratchArray g(n);
	if (!g)
	{
		for (int32 i = 0; i < n; i++)
		{
			// With no return value to report failure, the missing scratch shows up as NaN in every
			// unknown.
			x[i] = __builtin_nanf("");
		}

		return;
	}

	float q = 1.0F / b[0];
	x[0] = r[0] * q;
	for (int32 i = 1; i < n; i++)
	{
		// With b = (2, 2), both couplings 1 and r = (3, 3), x[0] starts at 1.5, g[1] is 0.5 and
		// x[1] is 1; the backward pass then corrects x[0] to 1.
		g[i] = c[i - 1] * q;
		q = 1.0F / (b[i] - a[i] * g[i]);
		x[i] = (r[i] - a[i] * x[i - 1]) * q;
	}

	for (int32 i = n - 2; i >= 0; i--)
	{
		x[i] -= g[i + 1] * x[i + 1];
	}
}

// Jacobi iteration: each rotation zeroes one off-diagonal element and is accumulated in v, whose
// columns become the eigenvectors. Eigenvalues come out unsorted, in the order of those columns.
// eigenvalue may be null, eigenvector may not.
void Math::CalculateEigensystem(const Matrix3D& m, Vector3D *eigenvalue, Matrix3D *eigenvector)
{
	constexpr int32 kMaxSweepCount = 32;

	// Only the upper triangle is read; a[p][q] with p <= q holds element (p, q).
	double a[3][3] = {{m(0,0), m(0,1), m(0,2)}, {0.0, m(1,1), m(1,2)}, {0.0, 0.0, m(2,2)}};
	double v[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};		// v[row][column]

	const double epsilon = 1.0e-10F;
	const int32 pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};			// p, q and the remaining index

	// A rotation can make an element zeroed earlier nonzero again, hence repeated sweeps; the cap
	// bounds the work if the tolerance is not met.
	for (int32 sweep = 0; sweep < kMaxSweepCount; sweep++)
	{
		if ((std::fabs(a[0][1]) < epsilon) && (std::fabs(a[0][2]) < epsilon) && (std::fabs(a[1][2]) < epsilon))
		{
			break;
		}

		for (const int32 (&pair)[3] : pairs)
		{
			int32 p = pair[0];
			int32 q = pair[1];
			int32 r = pair[2];

			double apq = a[p][q];
			if (apq == 0.0)
			{
				continue;
			}

			double theta = 0.5 * (a[q][q] - a[p][p]) / apq;
			double theta2 = theta * theta;
			double t = 0.0;
			if (theta2 + 1.0 == theta2)
			{
				// For a huge theta the square root below would equal |theta| and cancel to zero,
				// so the limit 1 / (2 * theta) is used.
				t = 0.5 / theta;
			}
			else
			{
				// The smaller root of t * t + 2 * theta * t - 1 = 0, the tangent of the rotation
				// angle. Equal diagonal elements give theta = 0 and t = 1, a 45 degree turn.
				t = std::sqrt(theta2 + 1.0) - std::fabs(theta);
				if (theta < 0.0)
				{
					t = -t;
				}
			}

			double c = 1.0 / std::sqrt(t * t + 1.0);
			double s = c * t;

			a[p][p] -= t * apq;
			a[q][q] += t * apq;
			a[p][q] = 0.0;

			// Elements (p, r) and (q, r), read from the upper triangle.
			double& apr = (p < r) ? a[p][r] : a[r][p];
			double& aqr = (q < r) ? a[q][r] : a[r][q];
			// Both old values are saved first, since each new one depends on both.
			double pr = apr;
			double qr = aqr;
			apr = c * pr - s * qr;
			aqr = c * qr + s * pr;

			for (int32 k = 0; k < 3; k++)
			{
				double vp = v[k][p];
				double vq = v[k][q];
				v[k][p] = c * vp - s * vq;
				v[k][q] = s * vp + c * vq;
			}
		}
	}

	if (eigenvalue)
	{
		eigenvalue->Set((float) a[0][0], (float) a[1][1], (float) a[2][2]);
	}

	eigenvector->Set((float) v[0][0], (float) v[0][1], (float) v[0][2], (float) v[1][0], (float) v[1][1], (float) v[1][2], (float) v[2][0], (float) v[2][1], (float) v[2][2]);
}

// The axes are the eigenvectors of the covariance of the points about their mean, widest spread
// first. No points give the origin and the unit axes.
void Math::CalculatePrincipalAxes(int32 count, const Point3D *vertex, Point3D *center, Vector3D *axis)
{
	if (count <= 0)
	{
		center->Set(0.0F, 0.0F, 0.0F);
		axis[0] = K::x_unit;
		axis[1] = K::y_unit;
		axis[2] = K::z_unit;
		return;
	}

	// Sums are kept in double so that large point sets do not lose their small terms.
	double f = 1.0 / (double) count;
	double sx = 0.0, sy = 0.0, sz = 0.0;
	for (int32 k = 0; k < count; k++)
	{
		sx += vertex[k].x;
		sy += vertex[k].y;
		sz += vertex[k].z;
	}

	Point3D c((float) (sx * f), (float) (sy * f), (float) (sz * f));
	*center = c;

	double xx = 0.0, yy = 0.0, zz = 0.0, xy = 0.0, xz = 0.0, yz = 0.0;
	for (int32 k = 0; k < count; k++)
	{
		Vector3D d = vertex[k] - c;
		xx += d.x * d.x;
		yy += d.y * d.y;
		zz += d.z * d.z;
		xy += d.x * d.y;
		xz += d.x * d.z;
		yz += d.y * d.z;
	}

	Matrix3D covariance((float) (xx * f), (float) (xy * f), (float) (xz * f),
						(float) (xy * f), (float) (yy * f), (float) (yz * f),
						(float) (xz * f), (float) (yz * f), (float) (zz * f));

	Vector3D value;
	Matrix3D vector;
	CalculateEigensystem(covariance, &value, &vector);

	// Decreasing absolute eigenvalue; equal values give the order 2, 1, 0.
	float a0 = std::fabs(value.x);
	float a1 = std::fabs(value.y);
	float a2 = std::fabs(value.z);
	int32 first, second;
	if ((a0 > a1) && (a0 > a2))
	{
		first = 0;
		second = (a1 > a2) ? 1 : 2;
	}
	else if (a1 > a2)
	{
		first = 1;
		second = (a0 > a2) ? 0 : 2;
	}
	else
	{
		first = 2;
		second = (a0 > a1) ? 0 : 1;
	}

	axis[0] = vector[first];
	axis[1] = vector[second];
	// The three indices add up to 3, so the remainder is the unused one: eigenvalues (1, 5, 3)
	// give first 1, second 2 and last 0.
	axis[2] = vector[3 - first - second];
}
