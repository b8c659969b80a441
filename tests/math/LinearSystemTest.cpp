/*
 * Checks dense, factored and tridiagonal linear solvers, and the eigenvectors and principal axes
 * of small symmetric problems. Dense matrices are flat column-major arrays, with row i and column
 * j at a[j * n + i]. Solving replaces the right side with the solution and factoring replaces the
 * matrix with its factors, so tests keep a copy of whatever they need afterwards. LUDecompose must
 * run first, since its factors and row index feed both LUBacksubstitute and LURefineSolution.
 * Right sides are mostly made by multiplying a known solution, which the solver then has to
 * recover.
 */
#include "core/LinearSystem.h"
#include "math/MathExpect.h"

#include <cmath>
#include <vector>

using namespace Kz;
using KzTest::Near;

namespace
{
	// Column-major storage from rows given row by row.
	std::vector<float> FromRows(int32 n, std::initializer_list<float> rows)
	{
		std::vector<float> a(n * n);
		int32 k = 0;
		for (float value : rows)
		{
			// k / n is the row and k % n the column. For n = 2 the second value, k = 1, is row 0,
			// column 1 and lands in a[2].
			a[(k % n) * n + k / n] = value;
			k++;
		}

		return (a);
	}

	std::vector<float> Multiply(int32 n, const std::vector<float>& a, const std::vector<float>& x)
	{
		std::vector<float> b(n, 0.0F);
		for (int32 i = 0; i < n; i++)
		{
			for (int32 j = 0; j < n; j++)
			{
				b[i] += a[j * n + i] * x[j];
			}
		}

		return (b);
	}

	void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expect, float tolerance)
	{
		// A size mismatch leaves only this helper, before the loop could index past the shorter
		// vector; the calling test carries on.
		ASSERT_EQ(actual.size(), expect.size());
		for (size_t k = 0; k < actual.size(); k++)
		{
			EXPECT_NEAR(actual[k], expect[k], tolerance) << "entry " << k;
		}
	}

	// A 4 by 4 system whose first pivot must come from a lower row.
	const std::initializer_list<float> kGeneralRows = {0.0F, 2.0F, 1.0F, -1.0F, 3.0F, 1.0F, 0.0F, 2.0F, 1.0F, -1.0F, 4.0F, 1.0F, 2.0F, 0.5F, 1.0F, 5.0F};
	const std::vector<float> kGeneralSolution = {1.0F, -2.0F, 0.5F, 3.0F};
}

TEST(LinearSystemTest, SolveExchangesRowsToFindItsPivots)
{
	// The zero in the top left corner rules out elimination in the given order. The matrix swaps
	// the unknowns, so the right side (3, 5) must give (5, 3).
	std::vector<float> a = FromRows(2, {0, 1, 1, 0});
	std::vector<float> b = {3, 5};
	ASSERT_TRUE(Math::SolveLinearSystem(2, a.data(), b.data()));
	EXPECT_EQ(b, (std::vector<float>{5, 3}));

	std::vector<float> g = FromRows(4, kGeneralRows);
	std::vector<float> r = Multiply(4, g, kGeneralSolution);
	ASSERT_TRUE(Math::SolveLinearSystem(4, g.data(), r.data()));
	ExpectNear(r, kGeneralSolution, 1.0e-5F);

	std::vector<float> one = {4.0F};
	std::vector<float> rhs = {2.0F};
	ASSERT_TRUE(Math::SolveLinearSystem(1, one.data(), rhs.data()));
	EXPECT_EQ(rhs[0], 0.5F);
}

TEST(LinearSystemTest, SolveAndDecomposeRejectZeroRowsAndMissingPivots)
{
	struct FailCase { const char *name; int32 n; std::vector<float> a; };
	const FailCase cases[] =
	{
		{"zero row", 2, FromRows(2, {1, 2, 0, 0})},
		{"zero column", 3, FromRows(3, {0, 1, 2, 0, 3, 4, 0, 5, 6})},
		{"no size", 0, {}},
	};

	for (const FailCase& c : cases)
	{
		std::vector<float> a = c.a;
		// One entry more than needed, so that the case with n = 0 still has an element to point
		// at.
		std::vector<float> b(c.n + 1, 1.0F);
		EXPECT_FALSE(Math::SolveLinearSystem(c.n, a.data(), b.data())) << c.name;

		a = c.a;
		std::vector<uint16> index(c.n + 1);
		EXPECT_FALSE(Math::LUDecompose(c.n, a.data(), index.data(), nullptr)) << c.name;
	}

	// The last pivot is not tested: a singular system without a zero row gives non-finite values.
	std::vector<float> a = FromRows(2, {1, 2, 2, 4});
	// With the rows in this order, elimination leaves a last pivot of 4 - 2 * 2 = 0 and a right
	// side of 1 - 2 * 1 = -1, so b[1] comes from a division by zero.
	std::vector<float> b = {1, 1};
	EXPECT_TRUE(Math::SolveLinearSystem(2, a.data(), b.data()));
	EXPECT_FALSE(std::isfinite(b[1]));
}

TEST(LinearSystemTest, DecompositionRecordsItsPermutationAndSign)
{
	std::vector<float> a = FromRows(2, {0, 1, 1, 0});
	uint16 index[2];
	float sign = 0.0F;
	ASSERT_TRUE(Math::LUDecompose(2, a.data(), index, &sign));
	// Entry i names the original row that ended up in position i. It is a full permutation, not a
	// list of exchanges, and the single exchange turns the sign to -1.
	EXPECT_EQ(index[0], 1);
	EXPECT_EQ(index[1], 0);
	EXPECT_EQ(sign, -1.0F);

	const float rhs[][2] = {{3, 5}, {-1, 2}, {0, 7}};
	// One factorization serves several right sides, because the solution goes to x and leaves the
	// factors as they are.
	for (const float (&r)[2] : rhs)
	{
		float x[2];
		Math::LUBacksubstitute(2, a.data(), index, r, x);
		EXPECT_EQ(x[0], r[1]);
		EXPECT_EQ(x[1], r[0]);
	}

	// The factors multiply back to the permuted matrix, and the sign times the diagonal is the determinant.
	std::vector<float> g = FromRows(4, kGeneralRows);
	std::vector<float> lu = g;
	uint16 p[4];
	ASSERT_TRUE(Math::LUDecompose(4, lu.data(), p, &sign));
	float det = sign;
	for (int32 i = 0; i < 4; i++)
	{
		det *= lu[i * 4 + i];
		for (int32 j = 0; j < 4; j++)
		{
			float sum = 0.0F;
			// The sum stops at the smaller of i and j, since the lower factor is zero right of the
			// diagonal and the upper one is zero below it.
			for (int32 k = 0; k <= i && k <= j; k++)
			{
				// The lower factor's diagonal of ones is not stored; those slots hold the upper
				// factor's diagonal, whose product enters the determinant.
				float l = (k == i) ? 1.0F : lu[k * 4 + i];
				sum += l * lu[j * 4 + k];
			}

			EXPECT_NEAR(sum, g[j * 4 + p[i]], 1.0e-5F) << i << "," << j;
		}
	}

	EXPECT_NEAR(det, -102.5F, 1.0e-3F);

	std::vector<float> b = Multiply(4, g, kGeneralSolution);
	std::vector<float> x(4);
	Math::LUBacksubstitute(4, lu.data(), p, b.data(), x.data());
	ExpectNear(x, kGeneralSolution, 1.0e-5F);
}

TEST(LinearSystemTest, RefinementKeepsAnExactSolutionAndImprovesAPoorOne)
{
	std::vector<float> g = FromRows(4, kGeneralRows);
	std::vector<float> lu = g;
	uint16 p[4];
	ASSERT_TRUE(Math::LUDecompose(4, lu.data(), p, nullptr));
	// Makes sure that rows really were exchanged, so a refinement that ignored the permutation
	// could not pass.
	ASSERT_NE(p[0], 0);

	std::vector<float> b = Multiply(4, g, kGeneralSolution);
	std::vector<float> x = kGeneralSolution;
	Math::LURefineSolution(4, g.data(), lu.data(), p, b.data(), x.data());
	// Exact equality is fair: all products and sums here are exact in float, the right side being
	// (-6.5, 7, 8, 16.5), so the residual is zero and there is nothing to correct.
	EXPECT_EQ(x, kGeneralSolution);

	std::vector<float> poor = {1.1F, -2.3F, 0.4F, 3.2F};
	// Both matrices are needed: the original gives the residual, and the factors turn it into a
	// correction. One call has to remove errors of up to 0.3.
	Math::LURefineSolution(4, g.data(), lu.data(), p, b.data(), poor.data());
	ExpectNear(poor, kGeneralSolution, 1.0e-5F);
}

TEST(LinearSystemTest, TridiagonalSystemsMatchTheDenseSolver)
{
	float x1;
	const float a1 = 0.0F, b1 = 4.0F, c1 = 0.0F, r1 = 3.0F;
	Math::SolveTridiagonalSystem(1, &a1, &b1, &c1, &r1, &x1);
	EXPECT_EQ(x1, 0.75F);

	const int32 n = 5;
	// Row i reads a[i] * x[i - 1] + b[i] * x[i] + c[i] * x[i + 1] = r[i]. Each b[i] outweighs its
	// neighbours, so elimination without row exchanges is well behaved.
	const float a[n] = {99.0F, 1.0F, -1.0F, 0.5F, 2.0F};		// a[0] and c[4] are never read
	const float b[n] = {4.0F, 5.0F, 6.0F, 4.0F, 7.0F};
	const float c[n] = {1.0F, 2.0F, 1.0F, -1.0F, 99.0F};
	const float r[n] = {1.0F, 2.0F, 3.0F, 4.0F, 5.0F};
	float x[n];
	Math::SolveTridiagonalSystem(n, a, b, c, r, x);

	std::vector<float> dense(n * n, 0.0F);
	std::vector<float> rhs(r, r + n);
	for (int32 i = 0; i < n; i++)
	{
		dense[i * n + i] = b[i];
		if (i > 0)
		{
			// The lower neighbour sits one column to the left in the same row: a[1] goes to
			// dense[1], while c[0] below goes to dense[5].
			dense[(i - 1) * n + i] = a[i];
		}

		if (i < n - 1)
		{
			dense[(i + 1) * n + i] = c[i];
		}
	}

	ASSERT_TRUE(Math::SolveLinearSystem(n, dense.data(), rhs.data()));
	ExpectNear(std::vector<float>(x, x + n), rhs, 1.0e-6F);
}

TEST(LinearSystemTest, LargeSystemsUseHeapScratch)
{
	// Beyond the inline scratch buffer: a diagonally dominant system with a known solution.
	const int32 n = 100;
	std::vector<float> a(n * n);
	std::vector<float> solution(n);
	for (int32 i = 0; i < n; i++)
	{
		solution[i] = (float) (i % 7) - 3.0F;
		for (int32 j = 0; j < n; j++)
		{
			// Off-diagonal entries are at most 1.0, so the 99 of them in a row add up to at most
			// 99, well below the 200 on the diagonal.
			a[j * n + i] = (i == j) ? 200.0F : (float) ((i * 31 + j * 17) % 11) * 0.1F;
		}
	}

	std::vector<float> b = Multiply(n, a, solution);
	std::vector<float> m = a;
	std::vector<float> r = b;
	ASSERT_TRUE(Math::SolveLinearSystem(n, m.data(), r.data()));
	ExpectNear(r, solution, 1.0e-4F);

	std::vector<float> lu = a;
	std::vector<uint16> p(n);
	ASSERT_TRUE(Math::LUDecompose(n, lu.data(), p.data(), nullptr));
	std::vector<float> x(n);
	Math::LUBacksubstitute(n, lu.data(), p.data(), b.data(), x.data());
	Math::LURefineSolution(n, a.data(), lu.data(), p.data(), b.data(), x.data());
	ExpectNear(x, solution, 1.0e-4F);
}

TEST(LinearSystemTest, EigensystemOfSymmetricMatrices)
{
	// A diagonal matrix takes no rotation.
	Vector3D value;
	Matrix3D vector;
	// Eigenvalues keep the order of the diagonal and are not sorted; column k of the vectors
	// belongs to value k.
	Math::CalculateEigensystem(Matrix3D(3, 0, 0, 0, -1, 0, 0, 0, 2), &value, &vector);
	EXPECT_EQ(value, Vector3D(3, -1, 2));
	EXPECT_EQ(vector, Matrix3D(K::identity_3D));

	Math::CalculateEigensystem(Matrix3D(2, 1, 0, 1, 2, 0, 0, 0, 5), &value, &vector);
	EXPECT_TRUE(Near(value, Vector3D(1, 3, 5)));
	const float h = K::sqrt_2_over_2;
	EXPECT_NEAR(std::fabs(Dot(vector[0], Vector3D(h, -h, 0))), 1.0F, 1.0e-6F);
	EXPECT_NEAR(std::fabs(Dot(vector[1], Vector3D(h, h, 0))), 1.0F, 1.0e-6F);
	EXPECT_NEAR(std::fabs(Dot(vector[2], Vector3D(0, 0, 1))), 1.0F, 1.0e-6F);

	// Only the upper triangle is read, and every column satisfies M v = lambda v.
	Matrix3D m(4.0F, 1.0F, -2.0F, 99.0F, 3.0F, 0.5F, 99.0F, 99.0F, -1.0F);
	// The matrix that m stands for, with the upper triangle mirrored. The product below needs it,
	// because m itself holds 99 in the lower entries.
	Matrix3D symmetric(4.0F, 1.0F, -2.0F, 1.0F, 3.0F, 0.5F, -2.0F, 0.5F, -1.0F);
	// The eigenvalue pointer may be null; the second call then fills both outputs for the checks.
	Math::CalculateEigensystem(m, nullptr, &vector);
	Math::CalculateEigensystem(m, &value, &vector);
	for (int32 k = 0; k < 3; k++)
	{
		EXPECT_TRUE(Near(symmetric * vector[k], vector[k] * value[k], 1.0e-5F)) << k;
	}

	EXPECT_TRUE(Near(Transpose(vector) * vector, K::identity_3D));
}

TEST(LinearSystemTest, PrincipalAxesFollowTheSpread)
{
	std::vector<Point3D> points;
	for (int32 k = -5; k <= 5; k++)
	{
		float t = (float) k;
		points.emplace_back(t + 1.0F, t + 2.0F, 0.0F);
	}

	// This pair is symmetric about the centre, so the mean stays put. It adds a squared spread of
	// only 0.5 along z, against 220 along the line.
	points.emplace_back(1.0F, 2.0F, 0.5F);
	points.emplace_back(1.0F, 2.0F, -0.5F);

	Point3D center;
	Vector3D axis[3];
	Math::CalculatePrincipalAxes((int32) points.size(), points.data(), &center, axis);
	EXPECT_TRUE(Near(center, Point3D(1.0F, 2.0F, 0.0F)));
	EXPECT_NEAR(std::fabs(Dot(axis[0], Vector3D(K::sqrt_2_over_2, K::sqrt_2_over_2, 0))), 1.0F, 1.0e-5F);
	EXPECT_TRUE(Near(Transpose(Matrix3D(axis[0], axis[1], axis[2])) * Matrix3D(axis[0], axis[1], axis[2]), K::identity_3D));

	// Spreads largest along z, then x, then y.
	const Point3D spread[] = {{0, 0, 5}, {0, 0, -5}, {2, 0, 0}, {-2, 0, 0}, {0, 1, 0}, {0, -1, 0}};
	Math::CalculatePrincipalAxes(6, spread, &center, axis);
	EXPECT_NEAR(std::fabs(axis[0].z), 1.0F, 1.0e-6F);
	EXPECT_NEAR(std::fabs(axis[1].x), 1.0F, 1.0e-6F);
	EXPECT_NEAR(std::fabs(axis[2].y), 1.0F, 1.0e-6F);

	// Equal spreads keep the order 2, 1, 0 of the untouched columns.
	const Point3D single[] = {{3, 4, 5}};
	Math::CalculatePrincipalAxes(1, single, &center, axis);
	EXPECT_EQ(center, Point3D(3, 4, 5));
	EXPECT_EQ(axis[0], Vector3D(K::z_unit));
	EXPECT_EQ(axis[1], Vector3D(K::y_unit));
	EXPECT_EQ(axis[2], Vector3D(K::x_unit));
}
