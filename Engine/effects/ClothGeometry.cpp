/*
 * Turns a rectangular cloth description into a two-sided grid mesh, and saves, loads and edits
 * that description. The object holds the size, the cell counts, the attachment flags and an array
 * with one flexibility value per node; its build step reads the size and cell counts to make one
 * or two detail levels and installs them in the geometry node. The array has to match the cell
 * counts, so resizing sets both together and building refuses a mismatch. The node side handles
 * what changes at run time: whether the bounds follow the cloth controller, and which shadow
 * planes face the light.
 */
#include "effects/Cloth.h"
#include "effects/SimulatedSurface.h"

#include <cmath>

using namespace Kz;

namespace
{
	// These tags are written into saved data and matched on reading, so changing one makes
	// existing data unreadable here.
	enum : uint32
	{
		kClothChunkSize			= 'SIZE',
		kClothChunkAttachment	= 'FFLG',
		kClothChunkFlexibility	= 'FLEX'
	};

	// Stencil shadows of both sides are built from one side's planes, with a doubled front array.
	constexpr uint32 kClothGeometryFlags = kGeometryMarkingInhibit | kGeometryShadowCacheInhibit | kGeometryDoubleShadowFront;

	// One table serves both listing and applying the settings. The kClothEdge4 row must stay last,
	// because applying it rebuilds the flexibility from all the flags gathered before it.
	const FlagSettingRow kClothSettings[] =
	{
		{0, 'CLTH', 0, 0},
		{1, 'CLTH', 'COR1', kClothCorner1},
		{2, 'CLTH', 'COR2', kClothCorner2},
		{3, 'CLTH', 'COR3', kClothCorner3},
		{4, 'CLTH', 'COR4', kClothCorner4},
		{5, 'CLTH', 'EDG1', kClothEdge1},
		{6, 'CLTH', 'EDG2', kClothEdge2},
		{7, 'CLTH', 'EDG3', kClothEdge3},
		{8, 'CLTH', 'EDG4', kClothEdge4}
	};

	constexpr int32 kClothSettingCount = sizeof(kClothSettings) / sizeof(FlagSettingRow);

	// The back runs the other way along x: at x = 0.25 the front plane gives 0.25 and the back
	// plane -0.25 + 1 = 0.75.
	const Vector4D kFrontPlaneS(1.0F, 0.0F, 0.0F, 0.0F);
	const Vector4D kBackPlaneS(-1.0F, 0.0F, 0.0F, 1.0F);
	const Vector4D kPlaneT(0.0F, 1.0F, 0.0F, 0.0F);

	int32 ClampNodeCount(int32 count)
	{
		return ((count < 2) ? 2 : ((count > ClothGeometryObject::kMaxClothNodeCount) ? ClothGeometryObject::kMaxClothNodeCount : count));
	}

	// Counts cells, not nodes. A row has one cell fewer than nodes, hence the strict upper
	// comparison.
	bool ValidCellCount(int32 count)
	{
		return ((count >= 1) && (count < ClothGeometryObject::kMaxClothNodeCount));
	}
}

// A cloth made empty (to be unpacked, or shaped by its settings in a tool) is the same kind of cloth as a sized
// one: the stencil shadow sizes its front array by the flags, which the front calculation fills for both sides.
ClothGeometryObject::ClothGeometryObject() : PrimitiveGeometryObject(kPrimitiveCloth)
{
	clothSize.Set(1.0F, 1.0F);
	attachmentFlags = kClothCorners;
	flexibilityArray = nullptr;
	flexibilityWidth = 0;
	flexibilityHeight = 0;
	SetStaticSurfaceData(2, clothSurface, true);
	SetGeometryFlags(kClothGeometryFlags);

	for (int32 side = 0; side < 2; side++)
	{
		clothSurface[side].textureAlignment[0] = {kTextureAlignNatural, (side == 0) ? kFrontPlaneS : kBackPlaneS};
		clothSurface[side].textureAlignment[1] = {kTextureAlignNatural, kPlaneT};
	}
}

// Delegation comes first because SetFieldSize fills the array from attachmentFlags, which the
// default constructor sets.
ClothGeometryObject::ClothGeometryObject(const Vector2D& size, int32 x, int32 y) : ClothGeometryObject()
{
	clothSize = size;
	SetFieldSize(x, y);
}

ClothGeometryObject::~ClothGeometryObject()
{
	delete[] flexibilityArray;
}

// Discards the old values and leaves the new ones uninitialized, so the caller must fill all w * h
// entries.
void ClothGeometryObject::AllocateFlexibility(int32 w, int32 h)
{
	delete[] flexibilityArray;
	flexibilityArray = new float[w * h];
	flexibilityWidth = (flexibilityArray) ? w : 0;
	flexibilityHeight = (flexibilityArray) ? h : 0;
}

// Guards Build against half-loaded or inconsistent state. A row of 8 cells needs a flexibility
// width of 9, and a size that is infinite, NaN, zero or negative is refused.
bool ClothGeometryObject::ValidField(void) const
{
	int32 nx = GetXSubdivision();
	int32 ny = GetYSubdivision();
	return ((ValidCellCount(nx)) && (ValidCellCount(ny)) && (flexibilityArray) && (flexibilityWidth == nx + 1) && (flexibilityHeight == ny + 1)
		&& (std::isfinite(clothSize.x)) && (std::isfinite(clothSize.y)) && (clothSize.x > 0.0F) && (clothSize.y > 0.0F));
}

// Takes node counts and stores cell counts: 9 by 5 nodes become 8 by 4 subdivisions and 45
// flexibility values. Any values set earlier are lost.
void ClothGeometryObject::SetFieldSize(int32 x, int32 y)
{
	// Fewer than 2 nodes a side would be a grid without cells.
	x = ClampNodeCount(x);
	y = ClampNodeCount(y);
	SetSubdivision(x - 1, y - 1);
	AllocateFlexibility(x, y);
	ResetFlexibility();
}

// Starts with every node free at 1 and then writes zeros for the attached ones. Flags only ever
// add zeros, so overlapping corners and edges need no particular order.
void ClothGeometryObject::ResetFlexibility(void)
{
	if (!flexibilityArray)
	{
		return;
	}

	int32 w = flexibilityWidth;
	int32 h = flexibilityHeight;
	int32 count = w * h;
	for (int32 k = 0; k < count; k++)
	{
		flexibilityArray[k] = 1.0F;
	}

	uint32 flags = attachmentFlags;
	// Nodes are stored row by row, so a stride of 1 walks along a row and a stride of w down a
	// column. In a 4 by 3 field, kClothEdge2 starts at 3 and pins 3, 7 and 11.
	auto pin = [this](int32 first, int32 n, int32 stride)
	{
		for (int32 a = 0; a < n; a++)
		{
			flexibilityArray[first + a * stride] = 0.0F;
		}
	};

	// Corners go around the border: in a 4 by 3 field they are nodes 0, 3, 11 and 8.
	if (flags & kClothCorner1) pin(0, 1, 1);
	if (flags & kClothCorner2) pin(w - 1, 1, 1);
	if (flags & kClothCorner3) pin(count - 1, 1, 1);
	if (flags & kClothCorner4) pin(count - w, 1, 1);
	if (flags & kClothEdge1) pin(0, w, 1);
	if (flags & kClothEdge2) pin(w - 1, h, w);
	if (flags & kClothEdge3) pin(count - w, w, 1);
	if (flags & kClothEdge4) pin(0, h, w);
}

int32 ClothGeometryObject::GetObjectSize(float *size) const
{
	size[0] = clothSize.x;
	size[1] = clothSize.y;
	return (2);
}

// The size is stored unchecked, and ValidField rejects a bad one at build time. Flexibility is
// kept per node, so it needs no change here.
void ClothGeometryObject::SetObjectSize(const float *size)
{
	clothSize.Set(size[0], size[1]);
}

// Refuses the generic per-level route; Build calls BuildClothLevel instead, which also needs the
// level count and the geometry.
bool ClothGeometryObject::BuildPrimitiveLevel(int32, const Transformable *, GeometryLevel *) const
{
	return (false);
}

// Levels are built into local storage and installed only after all succeed, so a failed level
// never reaches InstallBuiltLevels.
bool ClothGeometryObject::Build(Geometry *geometry)
{
	int32 count = GetPrimitiveLevelCount();
	if ((count < 1) || (count > kMaxBuildLevelCount) || (!ValidField()))
	{
		return (false);
	}

	count = (count < 2) ? count : 2;
	GeometryLevel level[2];
	for (int32 k = 0; k < count; k++)
	{
		if (!BuildClothLevel(k, count, geometry, &level[k]))
		{
			return (false);
		}
	}

	return (InstallBuiltLevels(geometry, count, level, false));
}

bool ClothGeometryObject::BuildClothLevel(int32 levelIndex, int32 levelCount, const Geometry *geometry, GeometryLevel *output) const
{
	int32 nx = GetXSubdivision();
	int32 ny = GetYSubdivision();
	bool last = (levelIndex == levelCount - 1);
	// The last level has exactly one vertex per cloth node, while a level before it doubles the
	// cells. With nx = 8 that is 9 vertices across against 17. A single level counts as the last.
	int32 d = (last) ? nx + 1 : nx * 2 + 1;
	int32 e = (last) ? ny + 1 : ny * 2 + 1;
	// Both counts are per side: a 9 by 5 grid has 45 vertices and 8 * 4 * 2 = 64 triangles, and
	// the arrays hold twice that.
	int32 side = d * e;
	int32 f = (d - 1) * (e - 1) * 2;

	bool shadows = !(GetGeometryFlags() & kGeometryStencilShadowInhibit);
	uint32 m0 = clothSurface[0].materialIndex;
	uint32 m1 = clothSurface[1].materialIndex;

	ArrayDescriptor descriptor[9];
	int32 arrayCount = 0;
	descriptor[arrayCount++] = {kArrayPosition, (uint32) side * 2, 12, 3};
	descriptor[arrayCount++] = {kArrayNormal, (uint32) side * 2, 12, 3};
	descriptor[arrayCount++] = {kArrayTangent, (uint32) side * 2, 16, 4};
	descriptor[arrayCount++] = {kArrayTexcoord, (uint32) side * 2, 8, 2};
	descriptor[arrayCount++] = {kArrayTriangle, (uint32) f * 2, 6, 3};
	descriptor[arrayCount++] = {kArraySurfaceIndex, (uint32) side * 2, 2, 1};
	if (shadows)
	{
		uint32 edgeCount = (uint32) (((d - 1) * e + d * (e - 1) + (d - 1) * (e - 1) * 2) * 2);
		descriptor[arrayCount++] = {kArrayEdge, edgeCount, 8, 4};
		descriptor[arrayCount++] = {kArrayPlane, (uint32) f, 16, 4};
	}

	// Sides sharing a material need no split, so the segment array exists only when the two
	// differ. The same test guards filling it below.
	if (m0 != m1)
	{
		descriptor[arrayCount++] = {kArraySegment, 2, 12, 3};
	}

	if (!output->AllocateStorage(side * 2, arrayCount, descriptor))
	{
		return (false);
	}

	Point3D *position = output->GetArray<Point3D>(kArrayPosition);
	Vector3D *normal = output->GetArray<Vector3D>(kArrayNormal);
	Vector4D *tangent = output->GetArray<Vector4D>(kArrayTangent);
	Vector2D *texcoord = output->GetArray<Vector2D>(kArrayTexcoord);
	uint16 *surface = output->GetArray<uint16>(kArraySurfaceIndex);
	for (int32 k = 0; k < 2; k++)
	{
		float sign = (k == 0) ? 1.0F : -1.0F;
		for (int32 j = 0; j < e; j++)
		{
			for (int32 i = 0; i < d; i++)
			{
				int32 v = k * side + j * d + i;
				// The divisor cannot be zero, since ValidField guarantees at least one cell each
				// way.
				float s = (float) i / (float) (d - 1);
				float t = (float) j / (float) (e - 1);
				position[v].Set(s * clothSize.x, t * clothSize.y, 0.0F);
				normal[v].Set(0.0F, 0.0F, sign);
				// The fourth component flips with the normal, so the normal crossed with the
				// tangent, times that sign, points along +y on both sides.
				tangent[v].Set(1.0F, 0.0F, 0.0F, sign);
				texcoord[v].Set(s, t);
				surface[v] = (uint16) k;
			}
		}
	}

	Triangle *triangle = output->GetArray<Triangle>(kArrayTriangle);
	WriteGridTriangles(triangle, d, e, 0, false);
	// The back's triangles start at f and its vertices at side; the segments and the weld below
	// rely on this split.
	WriteGridTriangles(triangle + f, d, e, side, true);

	output->GenerateTexcoords(geometry, this);
	output->TransformTexcoords(geometry, this);

	if (shadows)
	{
		// The back's border is welded to the front's, so that the sheet's silhouette is closed.
		Array<uint32> remapArray;
		if (!remapArray.SetElementCount(side * 2))
		{
			return (false);
		}

		uint32 *remap = remapArray;
		for (int32 v = 0; v < side * 2; v++)
		{
			// In a 9 by 5 grid, back corner 45 maps to front vertex 0, while back vertex 55, one
			// step in from both borders, keeps its own index.
			int32 front = v % side;
			int32 i = front % d;
			int32 j = front / d;
			bool border = ((i == 0) || (j == 0) || (i == d - 1) || (j == e - 1));
			remap[v] = (uint32) ((border) ? front : v);
		}

		if (!output->CalculateEdgeArray(remap))
		{
			return (false);
		}

		Vector4D *plane = output->GetArray<Vector4D>(kArrayPlane);
		for (int32 k = 0; k < f; k++)
		{
			// The sheet is built flat at z = 0 facing +z, so every front triangle starts with the
			// same plane.
			plane[k].Set(0.0F, 0.0F, 1.0F, 0.0F);
		}
	}

	if (m0 != m1)
	{
		uint32 *segment = output->GetArray<uint32>(kArraySegment);
		// Each segment is a material, a first triangle and a triangle count, with the lower
		// material index first. With m0 = 2 and m1 = 1 the array reads 1, f, f, 2, 0, f.
		uint32 frontFirst = (m0 < m1) ? 0 : 3;
		uint32 backFirst = 3 - frontFirst;
		segment[frontFirst] = m0;
		segment[frontFirst + 1] = 0;
		segment[frontFirst + 2] = (uint32) f;
		segment[backFirst] = m1;
		segment[backFirst + 1] = (uint32) f;
		segment[backFirst + 2] = (uint32) f;
	}

	return (true);
}

// The base data goes first because reading the flexibility chunk depends on the subdivisions.
// Chunk sizes are in bytes and must match what follows them.
void ClothGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	PrimitiveGeometryObject::Pack(data, packFlags);

	data << ChunkHeader{kClothChunkSize, 8} << clothSize.x << clothSize.y;
	data << ChunkHeader{kClothChunkAttachment, 4} << attachmentFlags;
	if (flexibilityArray)
	{
		int32 count = flexibilityWidth * flexibilityHeight;
		data << ChunkHeader{kClothChunkFlexibility, (uint32) count * 4};
		for (int32 k = 0; k < count; k++)
		{
			data << flexibilityArray[k];
		}
	}

	data << TerminatorChunk;
}

void ClothGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PrimitiveGeometryObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ClothGeometryObject::UnpackClothChunk, data, unpackFlags);
}

// Returns true for each tag it knows, even when the content was bad and the data was invalidated;
// false means the tag is not one of these.
bool ClothGeometryObject::UnpackClothChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kClothChunkSize:
		{
			float size[2] = {clothSize.x, clothSize.y};
			ReadChunkFloats(chunk, data, 2, size);
			clothSize.Set(size[0], size[1]);
			return (true);
		}

		case kClothChunkAttachment:

			if (chunk->chunkSize == 4)
			{
				ReadWhole(data, &attachmentFlags);
			}
			else
			{
				data.Invalidate();
			}

			return (true);

		case kClothChunkFlexibility:
		{
			// Sized by the subdivisions read before it, which must name a grid the cloth can have.
			int32 w = GetXSubdivision() + 1;
			int32 h = GetYSubdivision() + 1;
			// The cell counts are checked before the product is used, which also bounds the read
			// below. A cloth of 8 by 4 cells must bring 9 * 5 * 4 = 180 bytes.
			if ((!ValidCellCount(w - 1)) || (!ValidCellCount(h - 1)) || (chunk->chunkSize != (uint32) (w * h) * 4))
			{
				data.Invalidate();
				return (true);
			}

			// Values are read into a temporary first, so a failed read leaves the current
			// flexibility array as it was.
			float value[kMaxClothFieldSize];
			data.ReadArray(w * h, value);
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			AllocateFlexibility(w, h);
			for (int32 k = 0; (flexibilityArray) && (k < w * h); k++)
			{
				// An inverse mass beyond 1 or below 0 makes the steps diverge.
				float v = value[k];
				// Stores -0.5 as 0 and 1.5 as 1. NaN fails the first comparison and also becomes
				// 0, a pinned node.
				flexibilityArray[k] = (v > 0.0F) ? ((v < 1.0F) ? v : 1.0F) : 0.0F;
			}

			return (true);
		}
	}

	return (false);
}

int32 ClothGeometryObject::GetCategorySettingCount(Type category) const
{
	int32 count = PrimitiveGeometryObject::GetCategorySettingCount(category);
	return ((category == 'GEOM') ? count + kClothSettingCount : count);
}

// Cloth rows follow the base class's settings: with 5 of those, index 7 is table row 2. They are
// withheld when several objects are configured at once.
Setting *ClothGeometryObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	int32 primitiveCount = PrimitiveGeometryObject::GetCategorySettingCount(category);
	if ((category != 'GEOM') || (index < primitiveCount))
	{
		return (PrimitiveGeometryObject::GetCategorySetting(category, index, flags));
	}

	if (flags & kConfigureMultiple)
	{
		return (nullptr);
	}

	const FlagSettingRow *row = FlagSettingRow::Find(kClothSettings, index - primitiveCount);
	return ((row) ? row->NewSetting('GEOM', (attachmentFlags & row->flag) != 0) : nullptr);
}

// Changing a flag leaves the flexibility array alone until the kClothEdge4 setting arrives,
// whether that one is on or off. Settings that are not boolean rows of the table go to the base
// class.
void ClothGeometryObject::SetCategorySetting(Type category, const Setting *setting)
{
	const FlagSettingRow *row = (category == 'GEOM') ? FlagSettingRow::FindIdentifier(kClothSettings, setting->GetSettingIdentifier()) : nullptr;
	if ((!row) || (setting->GetSettingType() != 'BOOL'))
	{
		PrimitiveGeometryObject::SetCategorySetting(category, setting);
		return;
	}

	bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
	attachmentFlags = (value) ? (attachmentFlags | row->flag) : (attachmentFlags & ~row->flag);

	// The last attachment applied also takes the subdivisions set before it.
	if (row->flag == kClothEdge4)
	{
		// Adds 1 because subdivisions count cells and SetFieldSize expects nodes. This replaces
		// any flexibility values loaded earlier.
		SetFieldSize(GetXSubdivision() + 1, GetYSubdivision() + 1);
	}
}

ClothGeometry::ClothGeometry() : PrimitiveGeometry(kPrimitiveCloth)
{
	followController = false;
}

ClothGeometry::ClothGeometry(const Vector2D& size, int32 x, int32 y) : PrimitiveGeometry(kPrimitiveCloth)
{
	followController = false;
	AttachPrimitiveObject(new ClothGeometryObject(size, x, y));
	SetController(new ClothController);
}

ClothGeometry::ClothGeometry(const ClothGeometry& clothGeometry) : PrimitiveGeometry(clothGeometry)
{
	followController = false;
}

Node *ClothGeometry::Replicate(void) const
{
	return (new ClothGeometry(*this));
}

// The controller type is tested before the cast, so a node with no controller or another kind
// yields null.
ClothController *ClothGeometry::GetClothController(void) const
{
	Controller *controller = GetController();
	return (((controller) && (controller->GetControllerType() == kControllerCloth)) ? static_cast<ClothController *>(controller) : nullptr);
}

void ClothGeometry::Preprocess(void)
{
	PrimitiveGeometry::Preprocess();
	// Decided here rather than in the constructors, where it starts false. A node with a
	// manipulator keeps the bounds of the flat sheet.
	followController = ((!GetManipulator()) && (GetClothController()));
}

bool ClothGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const ClothGeometryObject *object = GetClothObject();
	if (!object)
	{
		return (false);
	}

	const Vector2D& size = object->GetClothSize();
	const ClothController *controller = (followController) ? GetClothController() : nullptr;
	const Point3D *center = (controller) ? controller->GetCenterPosition() : nullptr;
	if (center)
	{
		// A moving cloth gets three quarters of its diagonal as radius, against half for the flat
		// sheet: a 3 by 4 cloth uses 3.75 instead of 2.5.
		sphere->Set(*center, 0.75F * std::sqrt(size.x * size.x + size.y * size.y));
	}
	else
	{
		Vector2D half = size * 0.5F;
		sphere->Set(Point3D(half.x, half.y, 0.0F), std::sqrt(half.x * half.x + half.y * half.y));
	}

	return (true);
}

void ClothGeometry::CalculateInfiniteShadowFrontArray(const Vector3D& direction)
{
	// A zero w drops the plane's offset from the dot product, leaving only the angle to the
	// direction; the point version uses 1 to keep it.
	CalculateFronts(Vector4D(direction, 0.0F));
}

void ClothGeometry::CalculatePointShadowFrontArray(const Point3D& position)
{
	CalculateFronts(Vector4D(position.x, position.y, position.z, 1.0F));
}

// Expects the light in the same space as the stored planes, and does nothing if either array is
// absent.
void ClothGeometry::CalculateFronts(const Vector4D& light)
{
	int32 count = GetShadowPlaneCount();
	uint8 *front = GetShadowFrontArray();
	const Vector4D *plane = static_cast<const Vector4D *>(GetGeometryArray(kArrayPlane));
	if ((!front) || (!plane))
	{
		return;
	}

	// The back half exists only when the flags asked for it (a cloth packed without them has one side).
	bool backs = (GetShadowFrontCount() == count * 2);
	for (int32 k = 0; k < count; k++)
	{
		// A light lying exactly in the plane gives 0, so the front is marked as facing away and
		// the back as facing. Each pair therefore has exactly one side lit.
		bool facing = (Dot(plane[k], light) > 0.0F);
		front[k] = (uint8) facing;
		if (backs)
		{
			front[k + count] = (uint8) !facing;
		}
	}
}
