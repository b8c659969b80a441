#include "LevelData.h"
#include "core/Bounding.h"
#include "geometry/GeometryOctree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	// A level described by its arrays; empty vectors leave an array out.
	struct LevelLayout
	{
		std::vector<Point3D>		positions;
		std::vector<Vector3D>		normals;
		std::vector<Vector2D>		texcoords;
		std::vector<uint16>			surfaces;
		std::vector<uint16>			triangles;		// three indices each
		std::vector<Vector4D>		tangents;
		std::vector<float>			signs;
		std::vector<uint16>			edges;			// four values each
		std::vector<Vector4D>		planes;
		std::vector<uint32>			skinWords;		// per vertex a weight count and its bone/weight pairs
	};

	template <class type> void AddArray(std::vector<ArrayDescriptor>& list, const std::vector<type>& values, int32 index, uint32 count, uint16 size, uint16 components)
	{
		if (!values.empty())
		{
			list.push_back({(uint32) index, count, size, components});
		}
	}

	template <class type> void FillArray(GeometryLevel *level, const std::vector<type>& values, int32 index)
	{
		if (!values.empty())
		{
			memcpy(level->GetArray(index), values.data(), values.size() * sizeof(type));
		}
	}

	void BuildLevel(GeometryLevel *level, const LevelLayout& layout)
	{
		uint32 count = (uint32) layout.positions.size();
		std::vector<ArrayDescriptor> list;
		AddArray(list, layout.positions, kArrayPosition, count, 12, 3);
		AddArray(list, layout.normals, kArrayNormal, (uint32) layout.normals.size(), 12, 3);
		AddArray(list, layout.tangents, kArrayTangent, (uint32) layout.tangents.size(), 16, 4);
		AddArray(list, layout.texcoords, kArrayTexcoord, (uint32) layout.texcoords.size(), 8, 2);
		AddArray(list, layout.surfaces, kArraySurfaceIndex, (uint32) layout.surfaces.size(), 2, 1);
		AddArray(list, layout.signs, kArrayTangentSign, (uint32) layout.signs.size(), 4, 1);
		AddArray(list, layout.triangles, kArrayTriangle, (uint32) layout.triangles.size() / 3, 6, 3);
		AddArray(list, layout.edges, kArrayEdge, (uint32) layout.edges.size() / 4, 8, 4);
		AddArray(list, layout.planes, kArrayPlane, (uint32) layout.planes.size(), 16, 4);

		ASSERT_TRUE(level->AllocateStorage((int32) count, (int32) list.size(), list.data(), (int32) layout.skinWords.size() * 4));
		FillArray(level, layout.positions, kArrayPosition);
		FillArray(level, layout.normals, kArrayNormal);
		FillArray(level, layout.tangents, kArrayTangent);
		FillArray(level, layout.texcoords, kArrayTexcoord);
		FillArray(level, layout.surfaces, kArraySurfaceIndex);
		FillArray(level, layout.signs, kArrayTangentSign);
		FillArray(level, layout.triangles, kArrayTriangle);
		FillArray(level, layout.edges, kArrayEdge);
		FillArray(level, layout.planes, kArrayPlane);
		if (!layout.skinWords.empty())
		{
			memcpy(level->GetSkinData(), layout.skinWords.data(), layout.skinWords.size() * 4);
		}
	}

	void ExpectNear(const Vector3D& a, const Vector3D& b, float tolerance = 1e-5F)
	{
		EXPECT_NEAR(a.x, b.x, tolerance);
		EXPECT_NEAR(a.y, b.y, tolerance);
		EXPECT_NEAR(a.z, b.z, tolerance);
	}

	Vector3D Face(const Point3D& p0, const Point3D& p1, const Point3D& p2)
	{
		return (Normalize(Cross(p1 - p0, p2 - p0)));
	}

	// A cube of side 2 about the origin: four vertices per face, outward counter-clockwise triangles, texture
	// coordinates spanning each face, and with faceSurfaces one surface per face.
	LevelLayout MakeCube(bool faceSurfaces)
	{
		struct FaceAxes
		{
			Vector3D	n, u, v;
		};

		const FaceAxes face[6] =
		{
			{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
			{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
			{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}
		};

		const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

		LevelLayout layout;
		for (int32 f = 0; f < 6; f++)
		{
			uint16 base = (uint16) layout.positions.size();
			for (const auto& c : corner)
			{
				layout.positions.push_back(Point3D(0, 0, 0) + face[f].n + face[f].u * c[0] + face[f].v * c[1]);
				layout.texcoords.push_back(Vector2D((c[0] + 1) * 0.5F, (c[1] + 1) * 0.5F));
				if (faceSurfaces)
				{
					layout.surfaces.push_back((uint16) f);
				}
			}

			layout.triangles.insert(layout.triangles.end(), {base, (uint16) (base + 1), (uint16) (base + 2), base, (uint16) (base + 2), (uint16) (base + 3)});
		}

		return (layout);
	}

	// A unit quad in the z = 0 plane facing +z, texture s along sDirection (+1 or -1) and t along +y.
	LevelLayout MakeQuad(float sDirection)
	{
		LevelLayout layout;
		layout.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
		layout.normals.assign(4, Vector3D(0, 0, 1));
		for (const Point3D& p : layout.positions)
		{
			layout.texcoords.push_back(Vector2D(p.x * sDirection, p.y));
		}

		layout.triangles = {0, 1, 2, 0, 2, 3};
		return (layout);
	}

	// Builds the layout into a source level from which op makes the level.
	void BuildFrom(GeometryLevel *level, const LevelLayout& layout, bool (GeometryLevel::*op)(const GeometryLevel *))
	{
		GeometryLevel source;
		BuildLevel(&source, layout);
		ASSERT_TRUE((level->*op)(&source));
	}

	// A plain copy to compare with after a refused operation.
	void ExpectUnchanged(const GeometryLevel *level, const LevelLayout& layout)
	{
		GeometryLevel original;
		BuildLevel(&original, layout);
		ExpectSameLevel(level, &original);
	}
}

TEST(GeometryLevelOpsTest, TransformMovesPositionsAndCarriesNormalsAndPlanesThroughTheInverse)
{
	LevelLayout layout;
	layout.positions = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
	Vector3D n = Face(layout.positions[0], layout.positions[1], layout.positions[2]);
	layout.normals.assign(3, n);
	layout.tangents.assign(3, Vector4D(1, 0, 0, 1));
	layout.triangles = {0, 1, 2};
	layout.planes = {Vector4D().Set(n, layout.positions[0])};

	// A rotation with a mirror and an uneven scale, then a translation.
	Transform4D transform;
	transform.SetRotationAboutAxis(0.7F, Normalize(Vector3D(1, 2, 3)));
	transform = transform * Transform4D().SetScale(-1.5F, 0.5F, 2.0F);
	transform.SetTranslation(4, -5, 6);

	GeometryLevel level;
	BuildLevel(&level, layout);
	ASSERT_TRUE(level.TransformGeometryLevel(transform));

	const Point3D *p = level.GetArray<Point3D>(kArrayPosition);
	const Vector4D& plane = level.GetArray<Vector4D>(kArrayPlane)[0];
	for (int32 i = 0; i < 3; i++)
	{
		ExpectNear(p[i], transform * layout.positions[i], 1e-4F);
		EXPECT_NEAR(Dot(plane, p[i]), 0.0F, 1e-4F);
	}

	// The mirror turns the winding over, so the normal stays perpendicular to the face but points against
	// the transformed winding; the plane agrees with the normal.
	const Vector3D& normal = level.GetArray<Vector3D>(kArrayNormal)[0];
	EXPECT_NEAR(Magnitude(normal), 1.0F, 1e-5F);
	ExpectNear(normal, -Face(p[0], p[1], p[2]), 1e-4F);
	ExpectNear(plane.GetVector3D(), normal, 1e-4F);
	EXPECT_EQ(memcmp(level.GetArray(kArrayTangent), layout.tangents.data(), 48), 0);

	// A singular transform would divide by zero: refused, the level as it was.
	GeometryLevel flat;
	BuildLevel(&flat, layout);
	EXPECT_FALSE(flat.TransformGeometryLevel(Transform4D().SetScale(1, 0, 1)));
	ExpectUnchanged(&flat, layout);
}

TEST(GeometryLevelOpsTest, TranslateAndScaleKeepPlanesThroughTheirVertices)
{
	LevelLayout layout;
	layout.positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3D n = Face(layout.positions[0], layout.positions[1], layout.positions[2]);
	layout.normals.assign(3, n);
	layout.triangles = {0, 1, 2};
	layout.planes = {Vector4D().Set(n, layout.positions[0])};

	GeometryLevel level;
	BuildLevel(&level, layout);
	ASSERT_TRUE(level.TranslateGeometryLevel(Vector3D(2, 3, 4)));
	ASSERT_TRUE(level.ScaleGeometryLevel(Vector3D(2, -1, 0.5F)));

	const Point3D *p = level.GetArray<Point3D>(kArrayPosition);
	ExpectNear(p[0], Point3D(6, -3, 2));
	ExpectNear(p[2], Point3D(4, -3, 2.5F));

	const Vector4D& plane = level.GetArray<Vector4D>(kArrayPlane)[0];
	for (int32 i = 0; i < 3; i++)
	{
		EXPECT_NEAR(Dot(plane, p[i]), 0.0F, 1e-5F);
	}

	ExpectNear(plane.GetVector3D(), Normalize(Vector3D(0.5F, -1.0F, 2.0F)));
	ExpectNear(level.GetArray<Vector3D>(kArrayNormal)[1], plane.GetVector3D());

	GeometryLevel flat;
	BuildLevel(&flat, layout);
	EXPECT_FALSE(flat.ScaleGeometryLevel(Vector3D(1, 1, 0)));
	ExpectUnchanged(&flat, layout);
}

TEST(GeometryLevelOpsTest, InvertTurnsEverythingOverAndTwiceRestoresTheLevel)
{
	LevelLayout layout = MakeQuad(1.0F);
	layout.tangents = {{1, 0, 0, 1}, {1, 0, 0, -1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
	layout.signs = {1, -1, 1, 1};
	layout.edges = {0, 2, 0, 1};
	layout.planes = {{0, 0, 1, -0.5F}, {0, 1, 0, 2}};

	GeometryLevel level;
	BuildLevel(&level, layout);
	ASSERT_TRUE(level.InvertGeometryLevel());

	EXPECT_EQ(level.GetArray<Vector3D>(kArrayNormal)[2], Vector3D(0, 0, -1));
	EXPECT_EQ(level.GetArray<Vector4D>(kArrayTangent)[1], Vector4D(1, 0, 0, 1));
	EXPECT_EQ(level.GetArray<float>(kArrayTangentSign)[0], -1.0F);
	const uint16 *t = level.GetArray<uint16>(kArrayTriangle);
	EXPECT_EQ(std::vector<uint16>(t, t + 6), (std::vector<uint16>{0, 2, 1, 0, 3, 2}));
	const uint16 *e = level.GetArray<uint16>(kArrayEdge);
	EXPECT_EQ(std::vector<uint16>(e, e + 4), (std::vector<uint16>{0, 2, 1, 0}));
	EXPECT_EQ(level.GetArray<Vector4D>(kArrayPlane)[0], Vector4D(0, 0, -1, 0.5F));

	ASSERT_TRUE(level.InvertGeometryLevel());
	ExpectUnchanged(&level, layout);
}

TEST(GeometryLevelOpsTest, WeldMovesOnlyLaterSurfacesOntoNearbyVerticesOfEarlierOnes)
{
	// Surface 0 ends at x = 1; surface 1 starts 0.001 beyond it, with a vertex 0.0095 from its own border
	// vertex (the same surface, so it stays) and 0.0105 from surface 0.
	LevelLayout layout;
	layout.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1.001F, 0, 0}, {1.001F, 1, 0}, {1.0105F, 1, 0}, {3, 0, 0}};
	layout.surfaces = {0, 0, 0, 1, 1, 1, 1};

	GeometryLevel level;
	BuildLevel(&level, layout);
	ASSERT_TRUE(level.WeldGeometryLevel(0.01F));

	const Point3D *p = level.GetArray<Point3D>(kArrayPosition);
	EXPECT_EQ(p[3], layout.positions[1]);
	EXPECT_EQ(p[4], layout.positions[2]);
	EXPECT_EQ(p[5], layout.positions[5]);
	EXPECT_EQ(p[6], layout.positions[6]);

	// Within one surface, without surfaces at all, or with no distance, nothing moves.
	struct Case
	{
		bool		withSurfaces;
		bool		oneSurface;
		float		distance;
	};

	const Case cases[] = {{true, true, 0.01F}, {false, false, 0.01F}, {true, false, -0.01F}, {true, false, 0.0F}};
	for (const Case& c : cases)
	{
		LevelLayout other = layout;
		if (c.oneSurface)
		{
			other.surfaces.assign(7, 2);
		}

		if (!c.withSurfaces)
		{
			other.surfaces.clear();
		}

		GeometryLevel alone;
		BuildLevel(&alone, other);
		ASSERT_TRUE(alone.WeldGeometryLevel(c.distance));
		ExpectUnchanged(&alone, other);
	}
}

TEST(GeometryLevelOpsTest, WeldComparesOnlyVerticesListedWhereTheLookupStops)
{
	// A grid whose points lie on and between the dividing planes, then the same grid slightly displaced as a
	// second surface. A displaced point meets its original when both lookups stop at the same node; near a
	// dividing plane they may stop at different depths and the point stays. It never moves anywhere else.
	LevelLayout layout;
	for (int32 pass = 0; pass < 2; pass++)
	{
		Vector3D offset = (pass == 0) ? Vector3D(0, 0, 0) : Vector3D(0.003F, -0.002F, 0.004F);
		for (int32 i = 0; i < 125; i++)
		{
			layout.positions.push_back(Point3D((float) (i % 5), (float) (i / 5 % 5), (float) (i / 25)) * 0.75F + offset);
			layout.surfaces.push_back((uint16) pass);
		}
	}

	GeometryLevel level;
	BuildLevel(&level, layout);
	ASSERT_TRUE(level.WeldGeometryLevel(0.01F));
	const Point3D *p = level.GetArray<Point3D>(kArrayPosition);
	int32 weldCount = 0;
	for (int32 i = 0; i < 125; i++)
	{
		EXPECT_TRUE((p[i + 125] == layout.positions[i]) || (p[i + 125] == layout.positions[i + 125])) << i;
		EXPECT_EQ(p[i], layout.positions[i]);
		weldCount += (p[i + 125] == layout.positions[i]);
	}

	EXPECT_GT(weldCount, 100);
}

TEST(GeometryLevelOpsTest, MendCopiesTheFirstCloseVertexOfTheSameSurfaceOnly)
{
	LevelLayout layout;
	layout.positions = {{0, 0, 0}, {0.0005F, 0, 0}, {0, 0.0005F, 0}, {0, 0, 0.0005F}, {0.0002F, 0, 0}};
	layout.normals = {{0, 0, 1}, {0, 0.01F, 0.99995F}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}};
	layout.texcoords = {{0.5F, 0.5F}, {0.5005F, 0.5F}, {0.6F, 0.5F}, {0.5F, 0.5F}, {0.5F, 0.5F}};
	layout.surfaces = {0, 0, 0, 1, 0};

	GeometryLevel level;
	BuildLevel(&level, layout);
	ASSERT_TRUE(level.MendGeometryLevel(0.001F, 0.001F, 0.001F));

	// 1 matches 0 and becomes its exact copy; 2's texture coordinates, 3's surface and 4's normal differ.
	const Point3D *p = level.GetArray<Point3D>(kArrayPosition);
	EXPECT_EQ(p[1], p[0]);
	EXPECT_EQ(level.GetArray<Vector3D>(kArrayNormal)[1], layout.normals[0]);
	EXPECT_EQ(level.GetArray<Vector2D>(kArrayTexcoord)[1], layout.texcoords[0]);
	for (int32 i : {2, 3, 4})
	{
		EXPECT_EQ(p[i], layout.positions[i]);
	}

	// Without texture coordinates there is nothing to compare.
	LevelLayout bare = layout;
	bare.texcoords.clear();
	GeometryLevel other;
	BuildLevel(&other, bare);
	EXPECT_FALSE(other.MendGeometryLevel(0.001F, 0.001F, 0.001F));
	ExpectUnchanged(&other, bare);
}

TEST(GeometryLevelOpsTest, UnifyMergesExactDuplicatesAndDropsCollapsedTriangles)
{
	// The second triangle repeats vertices 0 and 2 through copies 3 and 4; the third collapses onto two.
	LevelLayout layout;
	layout.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	layout.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
	layout.triangles = {0, 1, 2, 3, 4, 5, 0, 3, 1};
	// Each vertex has one weight on bone v.
	for (uint32 v = 0; v < 6; v++)
	{
		layout.skinWords.insert(layout.skinWords.end(), {1, v, FloatWord(1.0F)});
	}

	GeometryLevel level;
	BuildFrom(&level, layout, &GeometryLevel::UnifyGeometryLevel);

	ASSERT_EQ(level.GetVertexCount(), 4);
	ASSERT_EQ(level.GetArrayDescriptor(kArrayTriangle)->elementCount, 2U);
	const uint16 *t = level.GetArray<uint16>(kArrayTriangle);
	EXPECT_EQ(std::vector<uint16>(t, t + 6), (std::vector<uint16>{0, 1, 2, 0, 2, 3}));
	EXPECT_EQ(level.GetArray<Point3D>(kArrayPosition)[3], Point3D(0, 1, 0));

	// Kept vertices keep the weights of their first occurrence: bones 0, 1, 2 and 5.
	ASSERT_EQ(level.GetSkinSize(), 48);
	const uint32 *skin = static_cast<const uint32 *>(level.GetSkinData());
	EXPECT_EQ(std::vector<uint32>({skin[1], skin[4], skin[7], skin[10]}), (std::vector<uint32>{0, 1, 2, 5}));

	// A vertex that differs in its packed colour alone is no duplicate, and the colours and bone arrays come
	// over; the same holds for texture coordinates.
	GeometryLevel source;
	BuildLevel(&source, layout);
	const ArrayDescriptor extra[2] = {{kArrayColor, 6, 4, 1}, {kArrayBoneIndex, 2, 2, 1}};
	ASSERT_TRUE(source.AllocateStorage(&source, 2, extra));
	const uint32 colors[6] = {0xFF0000FF, 1, 2, 0xFF0000FE, 2, 3};
	memcpy(source.GetArray(kArrayColor), colors, sizeof(colors));
	const uint16 bones[2] = {7, 9};
	memcpy(source.GetArray(kArrayBoneIndex), bones, sizeof(bones));
	ASSERT_TRUE(level.UnifyGeometryLevel(&source));
	ASSERT_EQ(level.GetVertexCount(), 5);
	const uint32 *color = level.GetArray<uint32>(kArrayColor);
	EXPECT_EQ(std::vector<uint32>(color, color + 5), (std::vector<uint32>{0xFF0000FF, 1, 2, 0xFF0000FE, 3}));
	EXPECT_EQ(level.GetArray<uint16>(kArrayBoneIndex)[1], 9);

	layout.texcoords[3].Set(0.5F, 0);
	BuildFrom(&level, layout, &GeometryLevel::UnifyGeometryLevel);
	EXPECT_EQ(level.GetVertexCount(), 5);
}

TEST(GeometryLevelOpsTest, UnifyWithoutTrianglesTakesTheVerticesInTriples)
{
	LevelLayout layout;
	for (int32 i = 0; i < 7; i++)
	{
		layout.positions.push_back(Point3D((float) i, 0, 0));
		layout.texcoords.push_back(Vector2D(0, 0));
	}

	GeometryLevel source;
	BuildLevel(&source, layout);
	ASSERT_TRUE(source.UnifyGeometryLevel(&source));
	EXPECT_EQ(source.GetVertexCount(), 7);
	EXPECT_EQ(source.GetArrayDescriptor(kArrayTriangle)->elementCount, 2U);
	EXPECT_EQ(source.GetArray<uint16>(kArrayTriangle)[5], 5);

	// Texture coordinates are required.
	layout.texcoords.clear();
	GeometryLevel bare;
	BuildLevel(&bare, layout);
	GeometryLevel target;
	BuildLevel(&target, MakeQuad(1.0F));
	EXPECT_FALSE(target.UnifyGeometryLevel(&bare));
	ExpectUnchanged(&target, MakeQuad(1.0F));
}

TEST(GeometryLevelOpsTest, CubeNormalsAreFlatPerFaceSurfaceAndSharedAtCornersOtherwise)
{
	GeometryLevel level;
	BuildFrom(&level, MakeCube(true), &GeometryLevel::BuildNormalArray);

	const Point3D *p = level.GetArray<Point3D>(kArrayPosition);
	const Vector3D *n = level.GetArray<Vector3D>(kArrayNormal);
	for (int32 f = 0; f < 6; f++)
	{
		Vector3D face = Face(p[f * 4], p[f * 4 + 1], p[f * 4 + 2]);
		EXPECT_EQ(Dot(face, Vector3D(p[f * 4]) + Vector3D(p[f * 4 + 2])) > 0.0F, true);
		for (int32 c = 0; c < 4; c++)
		{
			ExpectNear(n[f * 4 + c], face);
		}
	}

	// One surface: the three vertices at a corner share one position, so they share one normal that points out
	// of the corner (area-weighted, so not exactly along the diagonal), copied from the first of them.
	BuildFrom(&level, MakeCube(false), &GeometryLevel::BuildNormalArray);
	n = level.GetArray<Vector3D>(kArrayNormal);
	p = level.GetArray<Point3D>(kArrayPosition);
	for (int32 i = 0; i < 24; i++)
	{
		for (int32 j = 0; j < i; j++)
		{
			if (p[i] == p[j])
			{
				EXPECT_EQ(n[i], n[j]);
			}
		}

		EXPECT_NEAR(Magnitude(n[i]), 1.0F, 1e-5F);
		EXPECT_GT(Dot(n[i], p[i]), 1.0F);
	}

	EXPECT_NEAR(level.CalculateVolume(), 8.0F, 1e-5F);
}

TEST(GeometryLevelOpsTest, SkinnedNormalsRecordWhichVertexEachSharesItsNormalWith)
{
	// Two triangles meeting along a seam through separate vertices 1/3 and 2/4.
	LevelLayout layout;
	layout.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
	layout.triangles = {0, 1, 2, 3, 5, 4};
	layout.skinWords.assign(6, 0);

	GeometryLevel level;
	BuildFrom(&level, layout, &GeometryLevel::BuildNormalArray);

	const uint16 *remap = level.GetArray<uint16>(kArrayNormalRemap);
	ASSERT_NE(remap, nullptr);
	EXPECT_EQ(std::vector<uint16>(remap, remap + 6), (std::vector<uint16>{0, 1, 2, 1, 2, 5}));

	const Vector3D *n = level.GetArray<Vector3D>(kArrayNormal);
	Vector3D shared = Normalize(Cross(Vector3D(1, 0, 0), Vector3D(0, 1, 0)) + Cross(Vector3D(0, 1, 1), Vector3D(-1, 1, 0)));
	ExpectNear(n[1], shared);
	EXPECT_EQ(n[3], n[1]);
	EXPECT_EQ(n[4], n[2]);

	// In different surface runs the seam vertices keep the normals of their own faces.
	layout.surfaces = {0, 0, 0, 1, 1, 1};
	BuildFrom(&level, layout, &GeometryLevel::BuildNormalArray);
	n = level.GetArray<Vector3D>(kArrayNormal);
	ExpectNear(n[1], Vector3D(0, 0, 1));
	ExpectNear(n[3], Normalize(Vector3D(-1, -1, 1)));
}

TEST(GeometryLevelOpsTest, SmoothSphereNormalsPointAwayFromItsCentre)
{
	// A latitude-longitude sphere with a duplicated seam column and one pole vertex per column.
	const int32 rings = 12, columns = 24;
	LevelLayout layout;
	for (int32 r = 0; r <= rings; r++)
	{
		// The poles are exact, so that each pole's vertices share one position.
		float theta = 3.14159265F * (float) r / (float) rings;
		float sine = ((r == 0) || (r == rings)) ? 0.0F : std::sin(theta);
		float cosine = (r == 0) ? 1.0F : ((r == rings) ? -1.0F : std::cos(theta));
		for (int32 c = 0; c <= columns; c++)
		{
			float phi = (c == columns) ? 0.0F : 6.2831853F * (float) c / (float) columns;
			layout.positions.push_back(Point3D(sine * std::cos(phi), sine * std::sin(phi), cosine) * 2.0F);
		}
	}

	for (int32 r = 0; r < rings; r++)
	{
		for (int32 c = 0; c < columns; c++)
		{
			uint16 a = (uint16) (r * (columns + 1) + c), b = (uint16) (a + columns + 1);
			layout.triangles.insert(layout.triangles.end(), {a, b, (uint16) (b + 1), a, (uint16) (b + 1), (uint16) (a + 1)});
		}
	}

	GeometryLevel level;
	BuildFrom(&level, layout, &GeometryLevel::BuildNormalArray);
	EXPECT_EQ(level.GetArray(kArrayNormalRemap), nullptr);

	const Vector3D *n = level.GetArray<Vector3D>(kArrayNormal);
	const Point3D *p = level.GetArray<Point3D>(kArrayPosition);
	for (int32 i = 0; i < level.GetVertexCount(); i++)
	{
		EXPECT_GT(Dot(n[i], Normalize(p[i])), 0.995F) << i;
	}
}

TEST(GeometryLevelOpsTest, DegenerateTrianglesLeaveUnitNormalsAndTangents)
{
	// Vertex 3 lies only in a triangle without area, vertex 4 in none.
	LevelLayout layout = MakeQuad(1.0F);
	layout.positions.push_back(Point3D(2, 0, 0));
	layout.positions.push_back(Point3D(3, 0, 0));
	layout.normals.clear();
	layout.texcoords.push_back(Vector2D(0, 0));
	layout.texcoords.push_back(Vector2D(0, 0));
	layout.triangles = {0, 1, 2, 3, 3, 5, 3, 5, 3};

	GeometryLevel normals;
	BuildFrom(&normals, layout, &GeometryLevel::BuildNormalArray);
	GeometryLevel level;
	ASSERT_TRUE(level.BuildTangentArray(&normals));

	const Vector3D *n = level.GetArray<Vector3D>(kArrayNormal);
	const Vector4D *t = level.GetArray<Vector4D>(kArrayTangent);
	for (int32 i = 0; i < level.GetVertexCount(); i++)
	{
		SCOPED_TRACE(i);
		EXPECT_NEAR(Magnitude(n[i]), 1.0F, 1e-5F);
		EXPECT_NEAR(Magnitude(t[i].GetVector3D()), 1.0F, 1e-5F);
		EXPECT_NEAR(Dot(t[i].GetVector3D(), n[i]), 0.0F, 1e-5F);
	}

	EXPECT_EQ(n[3], Vector3D(0, 0, 1));
	EXPECT_EQ(n[4], Vector3D(0, 0, 1));
}

TEST(GeometryLevelOpsTest, QuadTangentsFollowTheTextureAndCarryItsHandedness)
{
	struct Case
	{
		float		sDirection;
		Vector3D	tangent;
		float		w;
	};

	const Case cases[] = {{1.0F, {1, 0, 0}, 1.0F}, {-1.0F, {-1, 0, 0}, -1.0F}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.sDirection);
		GeometryLevel level;
		BuildFrom(&level, MakeQuad(c.sDirection), &GeometryLevel::BuildTangentArray);
		for (int32 i = 0; i < 4; i++)
		{
			const Vector4D& t = level.GetArray<Vector4D>(kArrayTangent)[i];
			ExpectNear(t.GetVector3D(), c.tangent);
			EXPECT_EQ(t.w, c.w);
		}
	}

	// A skinned level also keeps the handedness on its own.
	LevelLayout layout = MakeQuad(-1.0F);
	layout.skinWords.assign(4, 0);
	GeometryLevel level;
	BuildFrom(&level, layout, &GeometryLevel::BuildTangentArray);
	const float *sign = level.GetArray<float>(kArrayTangentSign);
	ASSERT_NE(sign, nullptr);
	EXPECT_EQ(std::vector<float>(sign, sign + 4), (std::vector<float>(4, -1.0F)));
}

TEST(GeometryLevelOpsTest, ThreeComponentTangentsAreFilledInPlaceWithoutHandedness)
{
	GeometryLevel level;
	BuildLevel(&level, MakeQuad(-1.0F));
	const ArrayDescriptor descriptor = {kArrayTangent, 4, 12, 3};
	ASSERT_TRUE(level.AllocateStorage(&level, 1, &descriptor));
	ASSERT_TRUE(level.CalculateTangentArray());

	const Vector3D *t = level.GetArray<Vector3D>(kArrayTangent);
	for (int32 i = 0; i < 4; i++)
	{
		ExpectNear(t[i], Vector3D(-1, 0, 0));
	}

	// Inverting has no w to turn over.
	ASSERT_TRUE(level.InvertGeometryLevel());
	EXPECT_EQ(t[3], Vector3D(-1, 0, 0));
}

TEST(GeometryLevelOpsTest, TangentsWithoutATextureGradientFollowTheFirstEdge)
{
	// All three texture coordinates equal: B is the first edge and T = e1 x n.
	LevelLayout layout;
	layout.positions = {{0, 0, 0}, {0, 2, 0}, {-1, 0, 0}};
	layout.normals.assign(3, Vector3D(0, 0, 1));
	layout.texcoords.assign(3, Vector2D(0.25F, 0.75F));
	layout.triangles = {0, 1, 2};

	GeometryLevel level;
	BuildFrom(&level, layout, &GeometryLevel::BuildTangentArray);
	const Vector4D& t = level.GetArray<Vector4D>(kArrayTangent)[0];
	ExpectNear(t.GetVector3D(), Vector3D(1, 0, 0));
	EXPECT_EQ(t.w, 1.0F);
}

TEST(GeometryLevelOpsTest, SeamTangentsAverageOnlyWhenTheyAgree)
{
	// Two quads side by side sharing the edge x = 1 through separate vertices. The right quad's s runs at
	// 30 degrees to the left's, or against it.
	struct Case
	{
		float		angle;
		bool		shared;
	};

	const Case cases[] = {{0.5236F, true}, {3.1416F, false}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.angle);
		LevelLayout layout = MakeQuad(1.0F);
		LevelLayout right = MakeQuad(1.0F);
		for (int32 i = 0; i < 4; i++)
		{
			Point3D p = right.positions[i] + Vector3D(1, 0, 0);
			layout.positions.push_back(p);
			layout.normals.push_back(Vector3D(0, 0, 1));
			layout.texcoords.push_back(Vector2D(p.x * std::cos(c.angle) + p.y * std::sin(c.angle), p.y * std::cos(c.angle) - p.x * std::sin(c.angle)));
		}

		layout.triangles.insert(layout.triangles.end(), {4, 5, 6, 4, 6, 7});

		GeometryLevel level;
		BuildFrom(&level, layout, &GeometryLevel::BuildTangentArray);

		// Vertex 4 sits on vertex 1, vertex 7 on vertex 2.
		const Vector4D *t = level.GetArray<Vector4D>(kArrayTangent);
		EXPECT_EQ(t[4] == t[1], c.shared);
		EXPECT_EQ(t[7] == t[2], c.shared);
		EXPECT_NEAR(Magnitude(t[4].GetVector3D()), 1.0F, 1e-5F);
		ExpectNear(t[0].GetVector3D(), Vector3D(1, 0, 0));
	}
}

TEST(GeometryLevelOpsTest, InconsistentArraysAreRefusedAndLeaveTheLevelAlone)
{
	LevelLayout shortNormals = MakeQuad(1.0F);
	shortNormals.normals.pop_back();
	LevelLayout badTriangle = MakeQuad(1.0F);
	badTriangle.triangles[4] = 9;

	for (const LevelLayout& layout : {shortNormals, badTriangle})
	{
		GeometryLevel level;
		BuildLevel(&level, layout);
		EXPECT_FALSE(level.TransformGeometryLevel(Transform4D().SetScale(2.0F)));
		EXPECT_FALSE(level.InvertGeometryLevel());
		EXPECT_FALSE(level.MendGeometryLevel(0.1F, 0.1F, 0.1F));
		EXPECT_FALSE(level.CalculateNormalArray());
		EXPECT_EQ(level.CalculateVolume(), 0.0F);
		ExpectUnchanged(&level, layout);

		GeometryLevel target;
		BuildLevel(&target, MakeQuad(1.0F));
		EXPECT_FALSE(target.UnifyGeometryLevel(&level));
		EXPECT_FALSE(target.BuildNormalArray(&level));
		EXPECT_FALSE(target.BuildTangentArray(&level));
		ExpectUnchanged(&target, MakeQuad(1.0F));
	}
}

namespace
{
	// Random vertices on a small lattice, many of them coincident and many one float step away from another, with
	// zeros of both signs, two texture coordinates and two normals, surface runs that may repeat an earlier
	// surface, and random triangles. Every vertex has an empty skin list, so the normals come with their remap.
	LevelLayout MakeNearCoincidentLevel(uint32 seed, bool withSurfaces)
	{
		std::mt19937 random(seed);
		const int32 vertexCount = 3000;
		LevelLayout layout;
		uint16 surface = 0;
		for (int32 i = 0; i < vertexCount; i++)
		{
			float coordinate[3];
			for (float& value : coordinate)
			{
				value = (float) ((int32) (random() % 4) - 1);
				uint32 nudge = random() % 8;
				if (nudge == 0)
				{
					value = std::nextafter(value, 10.0F);
				}
				else if (nudge == 1)
				{
					value = std::nextafter(value, -10.0F);
				}
				else if ((nudge == 2) && (value == 0.0F))
				{
					value = -0.0F;
				}
			}

			layout.positions.push_back(Point3D(coordinate[0], coordinate[1], coordinate[2]));
			layout.texcoords.push_back(Vector2D((float) (random() % 2), 0.5F));
			layout.normals.push_back((random() % 2) ? Vector3D(0, 0, 1) : Vector3D(0, 1, 0));
			if (withSurfaces)
			{
				if (random() % 50 == 0)
				{
					surface = (uint16) (random() % 3);
				}

				layout.surfaces.push_back(surface);
			}
		}

		for (int32 t = 0; t < 1000 * 3; t++)
		{
			layout.triangles.push_back((uint16) (random() % vertexCount));
		}

		layout.skinWords.assign(vertexCount, 0);
		return (layout);
	}

	// The octree's point lookup of the welding operations: each vertex meets the vertices listed at the leaf its
	// position reaches, in the order they were listed, and the tree starts again with each surface run.
	template <class Match> std::vector<int32> OctreeMerge(const LevelLayout& layout, Match match)
	{
		int32 count = (int32) layout.positions.size();
		AlignedBox box;
		box.Calculate(count, layout.positions.data());
		GeometryOctree root((box.min + box.max) * 0.5F, (box.max - box.min) * 0.5F);
		std::vector<int32> merge(count);
		for (int32 i = 0; i < count; i++)
		{
			if ((!layout.surfaces.empty()) && (i != 0) && (layout.surfaces[i] != layout.surfaces[i - 1]))
			{
				root.Clear();
			}

			GeometryOctree *node = root.FindNode(layout.positions[i], GeometryOctree::kMaxOctreeDepth);
			merge[i] = i;
			for (int32 a = 0; a < node->GetIndexCount(); a++)
			{
				int32 j = (int32) node->GetIndexArray()[a];
				if (match(j, i))
				{
					merge[i] = j;
					break;
				}
			}

			if (merge[i] == i)
			{
				node->AddIndex((uint32) i);
			}
		}

		return (merge);
	}
}

TEST(GeometryLevelOpsTest, CoincidentVerticesAreFoundAsTheOctreeFoundThem)
{
	for (uint32 seed : {1U, 2U, 3U})
	{
		for (bool withSurfaces : {false, true})
		{
			SCOPED_TRACE(testing::Message() << "seed " << seed << (withSurfaces ? " with surfaces" : ""));
			LevelLayout layout = MakeNearCoincidentLevel(seed, withSurfaces);
			const std::vector<Point3D>& p = layout.positions;

			// Normals: the remap names the representative of each vertex.
			std::vector<int32> expected = OctreeMerge(layout, [&](int32 j, int32 i) { return (p[i] == p[j]); });
			GeometryLevel level;
			BuildFrom(&level, layout, &GeometryLevel::BuildNormalArray);
			const uint16 *remap = level.GetArray<uint16>(kArrayNormalRemap);
			ASSERT_NE(remap, nullptr);
			int32 mismatches = 0;
			for (int32 i = 0; i < (int32) p.size(); i++)
			{
				mismatches += (remap[i] != expected[i]);
			}

			EXPECT_EQ(mismatches, 0);

			// Unify: kept vertices in order of first appearance, triangles through the new indices.
			const std::vector<Vector2D>& s = layout.texcoords;
			const std::vector<Vector3D>& n = layout.normals;
			expected = OctreeMerge(layout, [&](int32 j, int32 i) { return ((p[i] == p[j]) && (s[i] == s[j]) && (n[i] == n[j])); });
			std::vector<int32> newIndex(p.size());
			std::vector<Point3D> keptPositions;
			for (int32 i = 0; i < (int32) p.size(); i++)
			{
				newIndex[i] = (expected[i] == i) ? (int32) keptPositions.size() : newIndex[expected[i]];
				if (expected[i] == i)
				{
					keptPositions.push_back(p[i]);
				}
			}

			std::vector<uint16> keptTriangles;
			for (size_t t = 0; t < layout.triangles.size(); t += 3)
			{
				int32 i0 = newIndex[layout.triangles[t]], i1 = newIndex[layout.triangles[t + 1]], i2 = newIndex[layout.triangles[t + 2]];
				if ((i0 != i1) && (i1 != i2) && (i2 != i0))
				{
					keptTriangles.insert(keptTriangles.end(), {(uint16) i0, (uint16) i1, (uint16) i2});
				}
			}

			BuildFrom(&level, layout, &GeometryLevel::UnifyGeometryLevel);
			ASSERT_EQ(level.GetVertexCount(), (int32) keptPositions.size());
			const Point3D *position = level.GetArray<Point3D>(kArrayPosition);
			EXPECT_EQ(memcmp(position, keptPositions.data(), keptPositions.size() * sizeof(Point3D)), 0);
			ASSERT_EQ(level.GetArrayDescriptor(kArrayTriangle)->elementCount, (uint32) keptTriangles.size() / 3);
			const uint16 *triangle = level.GetArray<uint16>(kArrayTriangle);
			EXPECT_EQ(std::vector<uint16>(triangle, triangle + keptTriangles.size()), keptTriangles);
		}
	}
}
