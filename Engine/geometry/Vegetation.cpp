/*
 * Generates plants from a few stored parameters: trees as tubes swept along Bezier paths, branch
 * and leaf cards as quads, and vines as ribbons along paths. A tree object grows its paths once
 * from a seed, and every level build then turns those same paths into rings of vertices. Leaf and
 * vine builds draw sizes and colours while they run, so a seed is installed in the thread's
 * generator for their duration. Packing mirrors the class chain: a base writes its own data first
 * and a derived class adds a terminated chunk list after it, so unpacking has to follow the same
 * order. The node classes at the end own no shape data; they attach an object, choose how it is
 * rendered and derive values such as the treetop from it.
 */
#include "geometry/Vegetation.h"
#include "geometry/PrimitiveBuild.h"
#include "core/MathQueries.h"
#include "core/Random.h"
#include "world/NodeTree.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The tree and vine path chunks share the code 'PATH'. They cannot be confused, because each
	// is looked up only inside its own object's chunk list.
	enum : uint32
	{
		kBranchPathChunkRadius		= 'RADS',
		kBranchPathChunkSubdivision	= 'SBDV',
		kTrunkPathChunkRoot			= 'ROOT',
		kTreeChunkSphere			= 'SPHR',
		kTreeChunkPath				= 'PATH',
		kPlantChunkData				= 'DATA',
		kBranchChunkCards			= 'BRCH',
		kLeafChunkPositions			= 'LEAF',
		kVineChunkPath				= 'PATH'
	};

	// Shadow maps, no stencil shadows, no markings.
	constexpr uint32 kPlantGeometryFlags = kGeometryShadowMapCaster | kGeometryStencilShadowInhibit | kGeometryMarkingInhibit;

	// Plants keep far fewer parts than this; a larger count in data is refused.
	constexpr int32 kMaxPlantElementCount = 16384;
	// Also caps the trunk's lobe count and the vine's segment count when they are read from data.
	constexpr int32 kMaxPlantSubdivision = 1024;

	// How far the shadow map's depth of branch cards is pulled back.
	constexpr float kBranchShadowOffset = 0.125F;

	// The thread's generator runs from the plant's seed while this lives, and goes back to where it was after.
	class PlantRandom
	{
		private:

			uint32		savedSeed[4];

		public:

			// Saves the generator's state before replacing it. The four words alternate the seed
			// with its complement, so the state is never all zero: seed 0 gives two zero words and
			// two words with every bit set.
			explicit PlantRandom(uint32 seed)
			{
				Math::GetRandomSeed(savedSeed);
				const uint32 state[4] = {seed, ~seed, seed, ~seed};
				Math::SetRandomSeed(state);
			}

			// Restores the caller's sequence on every way out of the scope, early returns
			// included. The object has to be a named local; a temporary would restore the state at
			// once.
			~PlantRandom()
			{
				Math::SetRandomSeed(savedSeed);
			}

			// A copy would put the saved state back a second time, at some later point in the
			// caller's sequence.
			PlantRandom(const PlantRandom&) = delete;
			PlantRandom& operator =(const PlantRandom&) = delete;
	};

	// Treated by its callers as a draw between zero and x, so min + Rand(max - min) picks a value
	// within a range.
	float Rand(float x)
	{
		return (Math::RandomFloat(x));
	}

	template <class type> void AppendPointer(Array<type *> *array, type *pointer)
	{
		int32 count = array->GetElementCount();
		array->SetElementCount(count + 1, &pointer);
	}

	// A NaN in either bound makes a comparison false and is refused. Equal bounds are accepted and
	// give a fixed value.
	bool ValidRange(float min, float max)
	{
		return ((min >= 0.0F) && (max >= min) && (max < 1.0e6F));
	}

	// Consumes the caller's reference: the geometry holds the object once SetObject has run, so a
	// newly created object can be passed straight in.
	void SetPlantObject(Geometry *geometry, GeometryObject *object)
	{
		object->SetGeometryFlags(kPlantGeometryFlags);
		object->SetGeometrySpace(kGeometrySpaceObject);
		object->SetCollisionExclusionMask(kCollisionExcludeAll);
		geometry->SetObject(object);
		object->Release();
	}

	// With no points the sphere stays at the origin with just the enlargement as its radius. The
	// enlargement covers shapes that reach beyond their stored positions, as a vine's width does.
	void SetSphere(BoundedGeometryObject *object, int32 count, const Point3D *point, float enlargement)
	{
		BoundingSphere sphere(Point3D(0.0F, 0.0F, 0.0F), 0.0F);
		if (count > 0)
		{
			sphere.Calculate(count, point);
		}

		sphere.radius += enlargement;
		object->SetBoundingSphere(sphere);
	}

	// One level of the vertex count with the arrays of the descriptors.
	GeometryLevel *AllocatePlantLevel(GeometryObject *object, int32 vertexCount, int32 arrayCount, const ArrayDescriptor *descriptor)
	{
		// The order matters: level 0 can be asked for storage only after the level count has been
		// set, and the short circuit skips that call if setting the count failed.
		if ((!object->SetGeometryLevelCount(1)) || (!object->GetGeometryLevel(0)->AllocateStorage(vertexCount, arrayCount, descriptor)))
		{
			return (nullptr);
		}

		return (object->GetGeometryLevel(0));
	}
}

BranchPath::BranchPath()
{
	startRadius = 1.0F;
	endRadius = 1.0F;
	aroundSubdivision = 7;
	alongSubdivision = 8;
}

BranchPath::BranchPath(const Vector3D& normal, float start, float end) : Path(normal)
{
	startRadius = start;
	endRadius = end;
	aroundSubdivision = 7;
	alongSubdivision = 8;
}

// Linear taper from start to end along the path: radii 0.5 and 0.02 give 0.26 at u = 0.5. The
// angle is ignored here but matters to the trunk's override, so callers pass it for any path.
float BranchPath::CalculateRadius(float u, float) const
{
	return ((1.0F - u) * startRadius + u * endRadius);
}

void BranchPath::Pack(Packer& data, uint32 packFlags) const
{
	Path::Pack(data, packFlags);
	// Each chunk size is the byte count of what follows the header, here two 4-byte values. It has
	// to change together with the fields.
	data << ChunkHeader{kBranchPathChunkRadius, 8} << startRadius << endRadius;
	data << ChunkHeader{kBranchPathChunkSubdivision, 8} << aroundSubdivision << alongSubdivision;
	data << TerminatorChunk;
}

void BranchPath::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Path::Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		// The base has read its own part by now, so the next bytes are this class's list. After a
		// failure there is no known position to go on from.
		UnpackChunkList(this, &BranchPath::UnpackBranchChunk, data, unpackFlags);
	}
}

bool BranchPath::UnpackBranchChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType == kBranchPathChunkRadius)
	{
		float start = 0.0F, end = 0.0F;
		data >> start >> end;
		if (data.GetResult() == kEngineOkay)
		{
			// The negated comparisons also catch NaN, which a plain start < 0 test would let
			// through. Both radii are checked before either is stored, so refused data leaves the
			// old pair intact.
			if ((!(start >= 0.0F)) || (!(end >= 0.0F)) || (start > 1.0e6F) || (end > 1.0e6F))
			{
				data.Invalidate();
			}
			else
			{
				startRadius = start;
				endRadius = end;
			}
		}

		// True means that the chunk type was recognised, even if its contents were refused; the
		// refusal is reported through data instead.
		return (true);
	}

	if (chunk->chunkType == kBranchPathChunkSubdivision)
	{
		int32 around = 0, along = 0;
		data >> around >> along;
		if (data.GetResult() == kEngineOkay)
		{
			if ((around < 1) || (along < 1) || (around > kMaxPlantSubdivision) || (along > kMaxPlantSubdivision))
			{
				data.Invalidate();
			}
			else
			{
				SetSubdivision(around, along);
			}
		}

		return (true);
	}

	return (false);
}

TrunkPath::TrunkPath()
{
	rootAmount = 0.0F;
	rootLobeCount = 5;
	SetSubdivision(16, 8);
}

TrunkPath::TrunkPath(const Vector3D& normal, float start, float end, float amount) : BranchPath(normal, start, end)
{
	rootAmount = amount;
	rootLobeCount = 5;
	SetSubdivision(16, 8);
}

// Blends a lobed root flare into the plain taper. The weight w is 1 at the base and about 0.05 at
// u = 0.2, so the flare fades quickly. At u = 0 the radius runs from twice the start radius to
// that plus rootAmount: 1.0 to 1.3 for a start of 0.5 and an amount of 0.3. The squared sine
// repeats rootLobeCount times per turn, and a whole number of lobes makes the ring close without a
// step.
float TrunkPath::CalculateRadius(float u, float phi) const
{
	float w = expf(-15.0F * u);
	float s = sinf((float) rootLobeCount * phi * 0.5F);
	return ((1.0F - w) * BranchPath::CalculateRadius(u, phi) + w * (2.0F * GetStartRadius() + rootAmount * s * s));
}

void TrunkPath::Pack(Packer& data, uint32 packFlags) const
{
	BranchPath::Pack(data, packFlags);
	data << ChunkHeader{kTrunkPathChunkRoot, 8} << rootAmount << rootLobeCount;
	data << TerminatorChunk;
}

void TrunkPath::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// A trunk record holds three parts in a row: the path's, the branch's and then the trunk's own
	// list.
	BranchPath::Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		UnpackChunkList(this, &TrunkPath::UnpackTrunkChunk, data, unpackFlags);
	}
}

bool TrunkPath::UnpackTrunkChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kTrunkPathChunkRoot)
	{
		return (false);
	}

	float amount = 0.0F;
	int32 lobes = 0;
	data >> amount >> lobes;
	if (data.GetResult() == kEngineOkay)
	{
		// Zero lobes are allowed: the sine is then zero everywhere and the flare is round.
		if ((!(amount >= 0.0F)) || (amount > 1.0e6F) || (lobes < 0) || (lobes > kMaxPlantSubdivision))
		{
			data.Invalidate();
		}
		else
		{
			rootAmount = amount;
			rootLobeCount = lobes;
		}
	}

	return (true);
}

TreeGeometryObject::TreeGeometryObject() : PrimitiveGeometryObject(kPrimitiveTree)
{
	treeSphere.Set(Point3D(0.0F, 0.0F, 0.0F), 0.0F);
	treeSurface.textureAlignment[0] = TextureAlignment{kTextureAlignNatural, Vector4D(1.0F, 0.0F, 0.0F, 0.0F)};
	treeSurface.textureAlignment[1] = TextureAlignment{kTextureAlignNatural, Vector4D(0.0F, 1.0F, 0.0F, 0.0F)};
	SetStaticSurfaceData(1, &treeSurface, true);
}

// The same branch count and seed give the same paths. Adding, removing or reordering a random draw
// here or in AddBranches changes the tree that a given seed produces.
TreeGeometryObject::TreeGeometryObject(int32 branchCount, uint32 seed) : TreeGeometryObject()
{
	SetGeometryFlags(kGeometryShadowMapCaster);
	SetPrimitiveLevelCount(2);
	SetSubdivision(24, 6);

	// Has to outlive the AddBranches call below, which draws from the same sequence.
	PlantRandom random(seed);

	// The trunk grows along +z and leans a little in x at its top.
	TrunkPath *trunk = new TrunkPath(Vector3D(0.0F, 1.0F, 0.0F), 0.5F, 0.02F, 0.3F);
	// The ranges 5 to 7, 10 to 12 and 14 to 17 do not overlap, so the control points always rise.
	// The first two share x = 0 and the last two share x, which makes the trunk leave the ground
	// and end at its top parallel to z.
	float z1 = 5.0F + Rand(2.0F);
	float z2 = 10.0F + Rand(2.0F);
	float z3 = 14.0F + Rand(3.0F);
	float x = Rand(2.0F) - 1.0F;
	trunk->AppendComponent(new BezierPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, z1), Point3D(x, 0.0F, z2), Point3D(x, 0.0F, z3)));
	// The trunk has to be the first path, because building and unpacking recognise it by index 0.
	// The template argument is spelled out since the array and the pointer would otherwise deduce
	// different types.
	AppendPointer<BranchPath>(&treePath, trunk);

	AddBranches(trunk, branchCount, 0);
}

TreeGeometryObject::~TreeGeometryObject()
{
	PurgePaths();
}

// The object owns its paths. Emptying the array afterwards keeps a later purge or the destructor
// from deleting them again.
void TreeGeometryObject::PurgePaths(void)
{
	for (int32 a = 0; a < treePath.GetElementCount(); a++)
	{
		delete treePath[a];
	}

	treePath.SetElementCount(0);
}

// Adds branches in pairs, so an odd count is rounded up: 5 gives three pairs, or six branches.
// Branches at depth 0 call this once more for their own twigs, and depth 1 ends the recursion. A
// count of 6 gives 6 branches with 4 twigs each, which makes 31 paths with the trunk.
void TreeGeometryObject::AddBranches(const BranchPath *parent, int32 count, int32 depth)
{
	// Without this test a count of zero would still produce one pair, since (0 - 1) / 2 + 1 is 1
	// in integer arithmetic.
	if (count < 1)
	{
		return;
	}

	int32 pairCount = (count - 1) / 2 + 1;
	for (int32 pair = 0; pair < pairCount; pair++)
	{
		// Both branches of a pair leave the parent at the same place, between 0.25 and 0.95 of its
		// length, which keeps the lowest quarter bare.
		float u = Rand(0.7F) + 0.25F;
		float theta = Rand(kPrimitiveTwoPi);
		for (int32 side = 0; side < 2; side++)
		{
			Vector3D tangent, sideVector;
			Point3D p = parent->GetPathState(u, &tangent, &sideVector);
			// The tangent serves as a rotation axis and as one axis of the branch's frame, so it
			// needs unit length.
			tangent.Normalize();
			sideVector.Normalize();

			Matrix3D rotation;
			// Turning the side vector about the tangent by theta gives the outward direction n.
			// The curve is laid out in the plane of n and the tangent, so b is perpendicular to it
			// along its whole length and can serve as the path's normal.
			rotation.SetRotationAboutAxis(theta, tangent);
			Vector3D n = rotation * sideVector;
			Vector3D b = Cross(tangent, n);

			// Lengths below are multiples of the parent's radius at this spot, so twigs come out
			// shorter and thinner than the branches that carry them.
			float r = parent->CalculateRadius(u, theta);
			BranchPath *branch = new BranchPath(b, 0.8F * r, 0.02F);
			if (depth > 0)
			{
				branch->SetSubdivision(4, 6);
			}

			// Control points in the frame of n, b and the tangent at p.
			float x1 = (Rand(0.5F) + 0.5F) * r;
			// The branch first follows the parent for 8 to 16 radii. The next step along the
			// tangent lies between -8 and 0, so the curve bends outward and may dip, and the last
			// step of 12 to 24 lifts the tip again.
			float z1 = (Rand(8.0F) + 8.0F) * r;
			float x2 = x1 + (Rand(14.0F) + 7.0F) * r;
			float z2 = z1 + (Rand(8.0F) - 8.0F) * r;
			float x3 = x2 + (Rand(12.0F) + 5.0F) * r;
			float z3 = z2 + (Rand(12.0F) + 12.0F) * r;
			branch->AppendComponent(new BezierPathComponent(p, p + n * x1 + tangent * z1, p + n * x2 + tangent * z2, p + n * x3 + tangent * z3));
			AppendPointer(&treePath, branch);

			if (depth == 0)
			{
				// The recursion appends to treePath, so it is given the path itself and not its
				// place in the array. The count is raised to at least 4 before 2 is taken off, so
				// every main branch gets at least one pair of twigs.
				AddBranches(branch, ((count > 4) ? count : 4) - 2, 1);
			}

			// Puts the second branch of the pair between 90 and 270 degrees round the parent from
			// the first, so the two never grow on the same side.
			theta -= kPrimitiveHalfPi + Rand(kPrimitivePi);
		}
	}
}

// Works in two passes over the paths: the first adds up the exact vertex and triangle counts for
// the allocation, the second fills the rings. Both take their sizes from the same lambda, and they
// have to agree or the storage would not fit. An object without paths, or with an empty one, is
// refused before anything is allocated.
bool TreeGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	// A path without a curve has no direction to build a tube around.
	int32 pathCount = treePath.GetElementCount();
	if (pathCount == 0)
	{
		return (false);
	}

	for (int32 p = 0; p < pathCount; p++)
	{
		if (treePath[p]->GetComponentCount() == 0)
		{
			return (false);
		}
	}

	// The tubes' sizes first: branches take a quarter of the object's subdivision around and half along.
	int64 vertexCount = 0;
	int64 triangleCount = 0;
	int32 around[2], along[2];
	for (int32 kind = 0; kind < 2; kind++)
	{
		int32 x = (kind == 0) ? GetXSubdivision() : GetXSubdivision() / 4;
		int32 y = (kind == 0) ? GetYSubdivision() : GetYSubdivision() / 2;
		around[kind] = x;
		along[kind] = y;
	}

	// Takes the finer of the object's and the path's own subdivision. Only the count around is
	// halved per level: a trunk with 24 around has 24 at level 0 and 12 at level 1, while its
	// rings along stay as they are. The level test keeps the shift within the width of an int32,
	// and the minimum of 4 around and 6 along keeps a tube from collapsing.
	auto subdivide = [&](const BranchPath *path, int32 kind, int32 *n, int32 *m)
	{
		int32 a = (around[kind] > path->GetAroundSubdivision()) ? around[kind] : path->GetAroundSubdivision();
		int32 b = (along[kind] > path->GetAlongSubdivision()) ? along[kind] : path->GetAlongSubdivision();
		a = (level < 31) ? a >> level : 0;
		*n = EvenCount((a > 4) ? a : 4);
		*m = (b > 6) ? b : 6;
	};

	for (int32 p = 0; p < pathCount; p++)
	{
		int32 n, m;
		subdivide(treePath[p], (p == 0) ? 0 : 1, &n, &m);
		// A path has m + 1 rings of n + 1 vertices, the extra one closing the texture seam. With n
		// = 12 and m = 8 that makes 117 vertices and 192 triangles. The 64-bit sums let the
		// builder judge the true totals.
		vertexCount += (int64) (m + 1) * (n + 1);
		triangleCount += (int64) m * n * 2;
	}

	PrimitiveLevelBuilder builder;
	if (!builder.Allocate(vertexCount, triangleCount, false))
	{
		return (false);
	}

	const Vector3D zero(0.0F, 0.0F, 0.0F);
	for (int32 p = 0; p < pathCount; p++)
	{
		const BranchPath *path = treePath[p];
		int32 n, m;
		subdivide(path, (p == 0) ? 0 : 1, &n, &m);

		int32 first = builder.GetVertexIndex();
		for (int32 k = 0; k <= m; k++)
		{
			float u = (float) k / (float) m;
			if (p == 0)
			{
				// Squaring crowds the trunk's rings towards the ground, where the root flare
				// changes fastest. With 8 steps the first ring above the base sits at u = 1/64
				// instead of 1/8, where most of the flare would already be gone.
				u *= u;
			}

			Vector3D tangent, side;
			Point3D center = path->GetPathState(u, &tangent, &side);
			side.Normalize();
			// The cross product inherits the length of the tangent, which is not normalised here,
			// so up has to be scaled to unit length or the ring would become an ellipse.
			Vector3D up = Cross(tangent, side);
			up.Normalize();

			int32 ringFirst = builder.GetVertexIndex();
			for (int32 i = 0; i < n; i++)
			{
				float phi = TurnAngle(i, n);
				float r = path->CalculateRadius(u, phi);
				builder.AddVertex(center + (side * sinf(phi) + up * cosf(phi)) * r, zero, (float) i / (float) n, u);
			}

			// Repeats the ring's first vertex with texture coordinate 1. Without it the last strip
			// would run from (n - 1) / n back to 0 and squeeze the whole texture into one cell.
			// Copying keeps both seam positions identical.
			builder.CopyVertex(ringFirst, zero, 1.0F, u);
		}

		for (int32 k = 0; k < m; k++)
		{
			for (int32 i = 0; i < n; i++)
			{
				// Rings are n + 1 vertices apart: a and b lie on ring k, c and d above them on
				// ring k + 1. With first = 0, n = 4, k = 1 and i = 2 they are 7, 8, 12 and 13.
				int32 a = first + k * (n + 1) + i;
				int32 b = a + 1;
				int32 c = a + n + 1;
				int32 d = c + 1;
				// Neighbouring cells are split along opposite diagonals, so the edges do not all
				// twist the same way round the tube. With an even n the pattern also carries on
				// across the seam.
				if ((i + k) & 1)
				{
					builder.AddTriangle(a, b, d);
					builder.AddTriangle(a, d, c);
				}
				else
				{
					builder.AddTriangle(a, b, c);
					builder.AddTriangle(b, d, c);
				}
			}
		}
	}

	// The order is fixed: normals are computed from the finished triangles, and the standard
	// arrays are then made from that level. The first step that fails ends the build.
	return ((builder.Finish()) && (builder.GetLevel()->CalculateNormalArray()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

// Measures the sphere from the positions of level 0, so the build has to come first; a failed
// build leaves the previous sphere in place. TreeGeometry reports this stored sphere as its
// bounds.
bool TreeGeometryObject::BuildTree(Geometry *geometry)
{
	if (!Build(geometry))
	{
		return (false);
	}

	const GeometryLevel *level = GetGeometryLevel(0);
	treeSphere.Calculate(level->GetVertexCount(), level->GetArray<Point3D>(kArrayPosition));
	if ((geometry) && (GetGeometrySpace() == kGeometrySpaceWorld))
	{
		treeSphere.center = geometry->GetNodeTransform() * treeSphere.center;
	}

	return (true);
}

void TreeGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	PrimitiveGeometryObject::Pack(data, packFlags);

	data << ChunkHeader{kTreeChunkSphere, 16} << treeSphere.center.x << treeSphere.center.y << treeSphere.center.z << treeSphere.radius;
	// Paths are written in array order, and that order is what marks the first one as the trunk
	// when they are read back.
	for (int32 a = 0; a < treePath.GetElementCount(); a++)
	{
		data << ChunkHeader{kTreeChunkPath, treePath[a]->GetPackSize(packFlags)};
		treePath[a]->Pack(data, packFlags);
	}

	data << TerminatorChunk;
}

void TreeGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PrimitiveGeometryObject::Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		// Besides freeing the old paths, this empties the array, which the reader needs in order
		// to make the first path it meets a trunk.
		PurgePaths();
		UnpackChunkList(this, &TreeGeometryObject::UnpackTreeChunk, data, unpackFlags);
	}
}

bool TreeGeometryObject::UnpackTreeChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	if (chunk->chunkType == kTreeChunkSphere)
	{
		Point3D center;
		float radius = 0.0F;
		data >> center.x >> center.y >> center.z >> radius;
		if (data.GetResult() == kEngineOkay)
		{
			if (!(radius >= 0.0F))
			{
				data.Invalidate();
			}
			else
			{
				treeSphere.Set(center, radius);
			}
		}

		return (true);
	}

	if (chunk->chunkType == kTreeChunkPath)
	{
		if (treePath.GetElementCount() >= kMaxPlantElementCount)
		{
			data.Invalidate();
			return (true);
		}

		// The record carries no type of its own: the first path is read as a trunk and the later
		// ones as plain branches.
		BranchPath *path = (treePath.GetElementCount() == 0) ? new TrunkPath : new BranchPath;
		if (UnpackRecord(path, chunk->chunkSize, data, unpackFlags))
		{
			AppendPointer(&treePath, path);
		}
		else
		{
			// The path has not joined the array yet, so nothing else would free it.
			delete path;
			data.Invalidate();
		}

		return (true);
	}

	return (false);
}

BranchGeometryObject::BranchGeometryObject() : BoundedGeometryObject(kGeometryBranch)
{
	cardCount = 0;
}

BranchGeometryObject::BranchGeometryObject(int32 count) : BranchGeometryObject()
{
	AllocateStorage(count);
}

BranchGeometryObject::~BranchGeometryObject()
{
}

// Reserves 11 floats per card: three each for the position, the reference axis and the width axis,
// and two for the size. They start at zero. The count is set only after the storage exists, so a
// refused count or a failed allocation leaves an object with no cards.
void BranchGeometryObject::AllocateStorage(int32 count)
{
	cardCount = 0;
	cardStorage.SetElementCount(0);
	if ((count > 0) && (count <= kMaxPlantElementCount) && (cardStorage.SetElementCount(count * 11)))
	{
		for (int32 a = 0; a < count * 11; a++)
		{
			cardStorage[a] = 0.0F;
		}

		cardCount = count;
	}
}

// The storage holds four consecutive runs, not one record per card. With 10 cards the positions
// start at float 0, the reference axes at 30, the width axes at 60 and the sizes at 90. The
// pointers reach into cardStorage and must be fetched again after AllocateStorage.
BranchGeometryObject::CardData BranchGeometryObject::GetCardData(void)
{
	float *storage = cardStorage;
	CardData card;
	card.position = reinterpret_cast<Point3D *>(storage);
	card.referenceAxis = reinterpret_cast<Vector3D *>(storage + cardCount * 3);
	card.widthAxis = reinterpret_cast<Vector3D *>(storage + cardCount * 6);
	card.size = reinterpret_cast<Vector2D *>(storage + cardCount * 9);
	return (card);
}

// Turns each card into four vertices. The card's position is the middle of its bottom edge, and
// size holds half the width and half the height. With width axis +x, reference axis +y and size
// (1, 2) the quad spans x from -1 to 1 and rises 4 along +z.
bool BranchGeometryObject::Build(void)
{
	const ArrayDescriptor descriptor[2] =
	{
		{kArrayPosition, (uint32) cardCount * 4, 12, 3},
		{kArrayTexcoord, (uint32) cardCount * 4, 8, 2}
	};

	GeometryLevel *level = AllocatePlantLevel(this, cardCount * 4, 2, descriptor);
	if (!level)
	{
		return (false);
	}

	CardData card = GetCardData();
	Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	Vector2D *texcoord = level->GetArray<Vector2D>(kArrayTexcoord);
	for (int32 i = 0; i < cardCount; i++)
	{
		const Point3D& p = card.position[i];
		Vector3D w = card.widthAxis[i] * card.size[i].x;
		Vector3D h = Cross(card.widthAxis[i], card.referenceAxis[i]) * (2.0F * card.size[i].y);
		position[0] = p - w;
		position[1] = p + w;
		position[2] = p + w + h;
		position[3] = p - w + h;
		texcoord[0].Set(0.0F, 1.0F);
		texcoord[1].Set(1.0F, 1.0F);
		texcoord[2].Set(1.0F, 0.0F);
		texcoord[3].Set(0.0F, 0.0F);
		position += 4;
		texcoord += 4;
	}

	// The local position pointer has moved past the last card, so the start of the array is
	// fetched again.
	SetSphere(this, cardCount * 4, level->GetArray<Point3D>(kArrayPosition), 0.0F);
	return (true);
}

void BranchGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	BoundedGeometryObject::Pack(data, packFlags);
	data << ChunkHeader{kPlantChunkData, 4} << cardCount;
	// The cards are the source that Build works from and are written for the editor alone. An
	// object loaded without them has its count but zeroed cards, which Build would turn into quads
	// of no size.
	if (packFlags & kPackEditor)
	{
		data << ChunkHeader{kBranchChunkCards, (uint32) cardCount * 44};
		const float *storage = cardStorage;
		for (int32 a = 0; a < cardCount * 11; a++)
		{
			data << storage[a];
		}
	}

	data << TerminatorChunk;
}

void BranchGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoundedGeometryObject::Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		UnpackChunkList(this, &BranchGeometryObject::UnpackBranchChunk, data, unpackFlags);
	}
}

bool BranchGeometryObject::UnpackBranchChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	if (chunk->chunkType == kPlantChunkData)
	{
		int32 count = 0;
		data >> count;
		if (data.GetResult() == kEngineOkay)
		{
			if ((count < 0) || (count > kMaxPlantElementCount))
			{
				data.Invalidate();
			}
			else
			{
				AllocateStorage(count);
			}
		}

		return (true);
	}

	if ((chunk->chunkType == kBranchChunkCards) && (unpackFlags & kPackEditor))
	{
		// The size is checked against the count already read, so the data chunk has to come before
		// the cards. 44 bytes are the 11 floats of one card.
		if (chunk->chunkSize != (uint32) cardCount * 44)
		{
			data.Invalidate();
			return (true);
		}

		data.ReadArray(cardCount * 11, static_cast<float *>(cardStorage));
		return (true);
	}

	return (false);
}

LeafGeometryObject::LeafGeometryObject() : BoundedGeometryObject(kGeometryLeaf)
{
	leafCount = 0;
	leafSeed = 31;
	sizeRange = {1.0F, 1.0F};
	colorRange = {ColorRGB(1.0F, 1.0F, 1.0F), ColorRGB(1.0F, 1.0F, 1.0F)};
}

LeafGeometryObject::LeafGeometryObject(int32 count, const Range<float>& size, const Range<ColorRGB>& color) : LeafGeometryObject()
{
	sizeRange = size;
	colorRange = color;
	if ((count > 0) && (count <= kMaxPlantElementCount) && (leafPosition.SetElementCount(count)))
	{
		for (int32 a = 0; a < count; a++)
		{
			leafPosition[a].Set(0.0F, 0.0F, 0.0F);
		}

		leafCount = count;
	}
}

LeafGeometryObject::~LeafGeometryObject()
{
}

// Scatters one square per leaf centre with a random orientation, size and colour. Each leaf draws
// from the generator in a fixed order, so the seed and count reproduce the same foliage and a
// changed draw alters every leaf after it.
bool LeafGeometryObject::Build(void)
{
	const ArrayDescriptor descriptor[3] =
	{
		{kArrayPosition, (uint32) leafCount * 4, 12, 3},
		{kArrayColor, (uint32) leafCount * 4, 12, 3},
		{kArrayTexcoord, (uint32) leafCount * 4, 8, 2}
	};

	GeometryLevel *level = AllocatePlantLevel(this, leafCount * 4, 3, descriptor);
	if (!level)
	{
		return (false);
	}

	const Point3D *center = leafPosition;
	BoundingSphere cloud(Point3D(0.0F, 0.0F, 0.0F), 0.0F);
	if (leafCount > 0)
	{
		cloud.Calculate(leafCount, center);
	}

	PlantRandom random(leafSeed);
	Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	ColorRGB *color = level->GetArray<ColorRGB>(kArrayColor);
	Vector2D *texcoord = level->GetArray<Vector2D>(kArrayTexcoord);
	for (int32 i = 0; i < leafCount; i++)
	{
		const Point3D& c = center[i];
		Vector3D r = Math::RandomUnitVector();
		Vector3D q = Math::CreatePerpendicular(r);
		float s = sizeRange.min + Rand(sizeRange.max - sizeRange.min);
		r *= s;
		// Brings q to the same length as r whatever length it was returned with, so the leaf is
		// square.
		q *= s / Magnitude(q);
		// r and q run from the centre to the middles of two sides, so a side is 2s long and a
		// corner lies s times the square root of 2 away. For r = (1, 0, 0) and q = (0, 1, 0) the
		// corners are (1, 1), (1, -1), (-1, -1) and (-1, 1).
		position[0] = c + (r + q);
		position[1] = c + (r - q);
		position[2] = c - (r + q);
		position[3] = c - (r - q);
		texcoord[0].Set(0.0F, 0.0F);
		texcoord[1].Set(0.0F, 1.0F);
		texcoord[2].Set(1.0F, 1.0F);
		texcoord[3].Set(1.0F, 0.0F);

		// Darker inside the cloud; coinciding centres have no inside.
		float k = 1.0F;
		if (cloud.radius > 0.0F)
		{
			float d = Magnitude(c - cloud.center) / cloud.radius;
			// The brightness runs from 0.25 at the cloud's centre to 1 at its edge; halfway out it
			// is 0.625. The clamp stops a centre that rounding puts just outside from exceeding
			// full brightness.
			k = 0.25F + 0.75F * ((d < 1.0F) ? d : 1.0F);
		}

		ColorRGB leafColor;
		leafColor.red = (colorRange.min.red + Rand(colorRange.max.red - colorRange.min.red)) * k;
		leafColor.green = (colorRange.min.green + Rand(colorRange.max.green - colorRange.min.green)) * k;
		leafColor.blue = (colorRange.min.blue + Rand(colorRange.max.blue - colorRange.min.blue)) * k;
		for (int32 a = 0; a < 4; a++)
		{
			color[a] = leafColor;
		}

		position += 4;
		color += 4;
		texcoord += 4;
	}

	// Grown only now, because the shading above needs the radius of the bare centres. The factor
	// is the distance to a corner of the largest leaf.
	cloud.radius += 1.4142135F * sizeRange.max;
	SetBoundingSphere(cloud);
	return (true);
}

void LeafGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	BoundedGeometryObject::Pack(data, packFlags);
	// 40 bytes: the count, the seed, two sizes and six colour components of 4 bytes each.
	data << ChunkHeader{kPlantChunkData, 40} << leafCount << leafSeed << sizeRange.min << sizeRange.max;
	data << colorRange.min.red << colorRange.min.green << colorRange.min.blue << colorRange.max.red << colorRange.max.green << colorRange.max.blue;
	if (packFlags & kPackEditor)
	{
		const Point3D *position = leafPosition;
		data << ChunkHeader{kLeafChunkPositions, (uint32) leafCount * 12};
		for (int32 a = 0; a < leafCount; a++)
		{
			data << position[a].x << position[a].y << position[a].z;
		}
	}

	data << TerminatorChunk;
}

void LeafGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoundedGeometryObject::Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		UnpackChunkList(this, &LeafGeometryObject::UnpackLeafChunk, data, unpackFlags);
	}
}

bool LeafGeometryObject::UnpackLeafChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType == kPlantChunkData)
	{
		int32 count = 0;
		uint32 seed = 0;
		Range<float> size;
		Range<ColorRGB> color;
		data >> count >> seed >> size.min >> size.max;
		data >> color.min.red >> color.min.green >> color.min.blue >> color.max.red >> color.max.green >> color.max.blue;
		if (data.GetResult() != kEngineOkay)
		{
			return (true);
		}

		// The allocation comes last in the chain, so a count out of range never reaches it.
		if ((count < 0) || (count > kMaxPlantElementCount) || (!ValidRange(size.min, size.max)) || (!leafPosition.SetElementCount(count)))
		{
			data.Invalidate();
			return (true);
		}

		// Positions arrive in a chunk of their own that may be absent, so they must not be left
		// undefined.
		for (int32 a = 0; a < count; a++)
		{
			leafPosition[a].Set(0.0F, 0.0F, 0.0F);
		}

		leafCount = count;
		leafSeed = seed;
		sizeRange = size;
		colorRange = color;
		return (true);
	}

	if (chunk->chunkType == kLeafChunkPositions)
	{
		// Relies on the count from the data chunk, which therefore has to come first.
		if (chunk->chunkSize != (uint32) leafCount * 12)
		{
			data.Invalidate();
			return (true);
		}

		Point3D *position = leafPosition;
		for (int32 a = 0; a < leafCount; a++)
		{
			data >> position[a].x >> position[a].y >> position[a].z;
		}

		return (true);
	}

	return (false);
}

VineGeometryObject::VineGeometryObject() : BoundedGeometryObject(kGeometryVine)
{
	randomSeed = 31;
	segmentCount = 6;
	sizeRange = {1.0F, 1.0F};
	colorRange = {ColorRGB(1.0F, 1.0F, 1.0F), ColorRGB(1.0F, 1.0F, 1.0F)};
}

VineGeometryObject::VineGeometryObject(const Range<float>& size, const Range<ColorRGB>& color) : VineGeometryObject()
{
	sizeRange = size;
	colorRange = color;
}

VineGeometryObject::~VineGeometryObject()
{
	PurgePaths();
}

void VineGeometryObject::PurgePaths(void)
{
	for (int32 a = 0; a < vinePath.GetElementCount(); a++)
	{
		delete vinePath[a];
	}

	vinePath.SetElementCount(0);
}

// The object takes ownership and deletes the path in PurgePaths.
void VineGeometryObject::AddPath(VinePath *path)
{
	AppendPointer(&vinePath, path);
}

// Makes a ribbon along each path. Both vertices of a step share the point on the path; the
// sideways offset is kept in the tangent's w, negative for one and positive for the other, and is
// left to the renderer to apply.
bool VineGeometryObject::Build(void)
{
	int32 pathCount = vinePath.GetElementCount();
	// Six segments need seven steps of two vertices, so 14 per path. The product is formed in 64
	// bits before it is compared. Indices are stored in 16 bits, so the limit must never allow
	// more than 65536 vertices.
	int64 vertexCount = 2 * (int64) (segmentCount + 1) * pathCount;
	if ((segmentCount < 1) || (vertexCount > PrimitiveGeometryObject::kMaxPrimitiveVertexCount))
	{
		return (false);
	}

	const ArrayDescriptor descriptor[5] =
	{
		{kArrayPosition, (uint32) vertexCount, 12, 3},
		{kArrayColor, (uint32) vertexCount, 12, 3},
		{kArrayTangent, (uint32) vertexCount, 16, 4},
		{kArrayTexcoord, (uint32) vertexCount, 8, 2},
		{kArrayTriangle, (uint32) (segmentCount * pathCount), 8, 4}
	};

	GeometryLevel *level = AllocatePlantLevel(this, (int32) vertexCount, 5, descriptor);
	if (!level)
	{
		return (false);
	}

	PlantRandom random(randomSeed);
	Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	ColorRGB *color = level->GetArray<ColorRGB>(kArrayColor);
	Vector4D *tangent = level->GetArray<Vector4D>(kArrayTangent);
	Vector2D *texcoord = level->GetArray<Vector2D>(kArrayTexcoord);
	uint16 *quad = level->GetArray<uint16>(kArrayTriangle);
	int32 vertex = 0;
	for (int32 p = 0; p < pathCount; p++)
	{
		const VinePath *path = vinePath[p];
		// Picks one of four texture strips, each a quarter of the width, for the whole path.
		float s0 = 0.25F * (float) Math::Random(4);
		float s1 = s0 + 0.25F;
		ColorRGB vineColor;
		vineColor.red = colorRange.min.red + Rand(colorRange.max.red - colorRange.min.red);
		vineColor.green = colorRange.min.green + Rand(colorRange.max.green - colorRange.min.green);
		vineColor.blue = colorRange.min.blue + Rand(colorRange.max.blue - colorRange.min.blue);

		for (int32 j = 0; j <= segmentCount; j++)
		{
			float t = (float) j / (float) segmentCount;
			Vector3D direction;
			Point3D point = path->GetPathState(t, &direction);
			float length = Magnitude(direction);
			// Where the path has no direction the vector stays zero instead of being divided by
			// zero.
			if (length > 0.0F)
			{
				direction /= length;
			}

			// Drawn anew at every step, so the width varies along the vine while its colour stays
			// the same.
			float w = sizeRange.min + Rand(sizeRange.max - sizeRange.min);
			position[0] = point;
			position[1] = point;
			tangent[0].Set(direction.x, direction.y, direction.z, -w);
			tangent[1].Set(direction.x, direction.y, direction.z, w);
			color[0] = vineColor;
			color[1] = vineColor;
			texcoord[0].Set(s0, t);
			texcoord[1].Set(s1, t);
			position += 2;
			tangent += 2;
			color += 2;
			texcoord += 2;

			if (j < segmentCount)
			{
				// The indices go round the quad: the two vertices of step j, then those of step j
				// + 1 in reverse. In the second path of a six-segment vine, where vertex is 14,
				// step 1 gives 16, 17, 19, 18. The last step only closes the quad before it.
				int32 v = vertex + j * 2;
				quad[0] = (uint16) v;
				quad[1] = (uint16) (v + 1);
				quad[2] = (uint16) (v + 3);
				quad[3] = (uint16) (v + 2);
				quad += 4;
			}
		}

		vertex += 2 * (segmentCount + 1);
	}

	// The positions all lie on the paths, so the largest offset is added to cover the drawn width.
	SetSphere(this, (int32) vertexCount, level->GetArray<Point3D>(kArrayPosition), sizeRange.max);
	return (true);
}

void VineGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	BoundedGeometryObject::Pack(data, packFlags);
	data << ChunkHeader{kPlantChunkData, 40} << randomSeed << segmentCount << sizeRange.min << sizeRange.max;
	data << colorRange.min.red << colorRange.min.green << colorRange.min.blue << colorRange.max.red << colorRange.max.green << colorRange.max.blue;
	if (packFlags & kPackEditor)
	{
		for (int32 a = 0; a < vinePath.GetElementCount(); a++)
		{
			data << ChunkHeader{kVineChunkPath, vinePath[a]->GetPackSize(packFlags)};
			vinePath[a]->Pack(data, packFlags);
		}
	}

	data << TerminatorChunk;
}

void VineGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoundedGeometryObject::Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		PurgePaths();
		UnpackChunkList(this, &VineGeometryObject::UnpackVineChunk, data, unpackFlags);
	}
}

bool VineGeometryObject::UnpackVineChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	if (chunk->chunkType == kPlantChunkData)
	{
		uint32 seed = 0;
		int32 segments = 0;
		Range<float> size;
		Range<ColorRGB> color;
		data >> seed >> segments >> size.min >> size.max;
		data >> color.min.red >> color.min.green >> color.min.blue >> color.max.red >> color.max.green >> color.max.blue;
		if (data.GetResult() != kEngineOkay)
		{
			return (true);
		}

		if ((segments < 1) || (segments > kMaxPlantSubdivision) || (!ValidRange(size.min, size.max)))
		{
			data.Invalidate();
			return (true);
		}

		randomSeed = seed;
		segmentCount = segments;
		sizeRange = size;
		colorRange = color;
		return (true);
	}

	if (chunk->chunkType == kVineChunkPath)
	{
		if (vinePath.GetElementCount() >= kMaxPlantElementCount)
		{
			data.Invalidate();
			return (true);
		}

		VinePath *path = new VinePath;
		if (UnpackRecord(path, chunk->chunkSize, data, unpackFlags))
		{
			AddPath(path);
		}
		else
		{
			delete path;
			data.Invalidate();
		}

		return (true);
	}

	return (false);
}

TreeGeometry::TreeGeometry() : PrimitiveGeometry(kPrimitiveTree)
{
	treeTop.Set(0.0F, 0.0F, 0.0F);
	baseRadius = 0.0F;
}

TreeGeometry::TreeGeometry(int32 branchCount, uint32 seed) : TreeGeometry()
{
	TreeGeometryObject *object = new TreeGeometryObject(branchCount, seed);
	SetObject(object);
	object->Release();
	// The object is still valid after Release because the node has held it since SetObject.
	object->BuildTree(this);
}

TreeGeometry::TreeGeometry(const TreeGeometry& treeGeometry) : PrimitiveGeometry(treeGeometry)
{
	treeTop = treeGeometry.treeTop;
	baseRadius = treeGeometry.baseRadius;
}

Node *TreeGeometry::Replicate(void) const
{
	return (new TreeGeometry(*this));
}

TreeGeometryObject *TreeGeometry::GetTreeObject(void) const
{
	return (static_cast<TreeGeometryObject *>(GetPrimitiveObject()));
}

void TreeGeometry::Preprocess(void)
{
	PrimitiveGeometry::Preprocess();
	// Adds to the mask the base has set up, so that CalculatePostTransform1 is run as part of the
	// node's update.
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

// Derives the world position of the treetop and the radius at the ground from the trunk. Without a
// trunk the tree shrinks to the node's position with radius zero.
void TreeGeometry::CalculatePostTransform1(void)
{
	const TreeGeometryObject *object = GetTreeObject();
	const TrunkPath *trunk = (object) ? object->GetTrunkPath() : nullptr;
	const Transform4D& transform = GetWorldTransform();
	if (!trunk)
	{
		treeTop = transform.GetTranslation();
		baseRadius = 0.0F;
		return;
	}

	// The trunk's height is taken along the node's z axis from the node's position.
	Point3D top = trunk->GetPathState(1.0F);
	// The sideways lean is dropped: a trunk ending at (0.8, 0, 15) puts the top 15 units along the
	// node's z axis. The base radius is the largest value that the trunk's CalculateRadius can
	// give at u = 0, for example 2 * 0.5 + 0.3 = 1.3.
	treeTop = transform.GetTranslation() + transform[2] * top.z;
	baseRadius = 2.0F * trunk->GetStartRadius() + trunk->GetRootAmount();
}

bool TreeGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const TreeGeometryObject *object = GetTreeObject();
	if (!object)
	{
		return (false);
	}

	*sphere = *object->GetTreeSphere();
	return (true);
}

// Shared set-up for the three plant nodes. The base runs first and its flags are kept, with the
// plant flags added to them.
void PlantGeometry::PreprocessPlant(RenderType type, uint32 flags, float shadowOffset)
{
	Geometry::Preprocess();
	SetRenderType(type);
	SetRenderableFlags(GetRenderableFlags() | kRenderableUnlit | kRenderableShadowOffset | kRenderableShadowTwoSided | flags);
	SetShadowOffset(shadowOffset);
}

BranchGeometry::BranchGeometry() : PlantGeometry(kGeometryBranch)
{
}

BranchGeometry::BranchGeometry(int32 count) : PlantGeometry(kGeometryBranch)
{
	SetPlantObject(this, new BranchGeometryObject(count));
}

Node *BranchGeometry::Replicate(void) const
{
	return (new BranchGeometry(*this));
}

void BranchGeometry::Preprocess(void)
{
	PreprocessPlant(kRenderQuads, 0, kBranchShadowOffset);
}

LeafGeometry::LeafGeometry() : PlantGeometry(kGeometryLeaf)
{
}

LeafGeometry::LeafGeometry(int32 count, const Range<float>& size, const Range<ColorRGB>& color) : PlantGeometry(kGeometryLeaf)
{
	SetPlantObject(this, new LeafGeometryObject(count, size, color));
}

Node *LeafGeometry::Replicate(void) const
{
	return (new LeafGeometry(*this));
}

void LeafGeometry::Preprocess(void)
{
	const GeometryObject *object = GetGeometryObject();
	// The type is checked before the cast; with no object, or one of another type, the offset is
	// zero. Otherwise it is twice the largest leaf size.
	float size = ((object) && (object->GetGeometryType() == kGeometryLeaf)) ? static_cast<const LeafGeometryObject *>(object)->GetSizeRange().max : 0.0F;
	PreprocessPlant(kRenderQuads, 0, size * 2.0F);
}

VineGeometry::VineGeometry() : PlantGeometry(kGeometryVine)
{
}

VineGeometry::VineGeometry(const Range<float>& size, const Range<ColorRGB>& color) : PlantGeometry(kGeometryVine)
{
	SetPlantObject(this, new VineGeometryObject(size, color));
}

Node *VineGeometry::Replicate(void) const
{
	return (new VineGeometry(*this));
}

void VineGeometry::Preprocess(void)
{
	const GeometryObject *object = GetGeometryObject();
	float size = ((object) && (object->GetGeometryType() == kGeometryVine)) ? static_cast<const VineGeometryObject *>(object)->GetSizeRange().max : 0.0F;
	// The polyboard flag belongs with the ribbon's layout: the two vertices of a step coincide,
	// and without spreading them by the tangent's w the vine would have no width.
	PreprocessPlant(kRenderIndexedQuads, kRenderablePolyboard, size * 2.0F);
}
