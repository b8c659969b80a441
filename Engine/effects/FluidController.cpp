/*
 * Simulates waves as a grid of heights and writes the result into the vertices of a fluid
 * geometry. Preprocess must come first: it sizes the storage, derives the step coefficients and
 * sets up the vertex buffer. Move then advances the heights in fixed time steps and sets the
 * update flag, and Update turns the current heights into positions, normals and tangents and
 * refills the buffer. heightStorage holds two grids one after the other, the latest and the one
 * before it, with currentArray telling which is the latest. Displace disturbs both grids between
 * steps.
 */
#include "effects/FluidSurface.h"
#include "effects/SimulatedSurface.h"
#include "core/StringTable.h"
#include "core/TimeMgr.h"
#include "interface/InterfaceMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kFluidChunkFlags		= 'FLAG',
		kFluidChunkParameters	= 'PARM',
		kFluidChunkParity		= 'PRTY',
		kFluidChunkField		= 'FELD'
	};

	constexpr int32 kFluidRestTime = 6000;
	constexpr int32 kFluidMaxSteps = 5;

	// The arrays the controller's vertex buffer supplies: normals and tangents, and in normal mode the positions.
	constexpr uint16 kFluidFlatArrays = (1U << kArrayNormal) | (1U << kArrayTangent);
	constexpr uint16 kFluidArrays = kFluidFlatArrays | (1U << kArrayPosition);

	// Bytes per vertex: three arrays of three 4-byte floats make 36, and normals and tangents
	// alone make 24. The offsets in SetDetailLevel and the layout in WriteVertices depend on these
	// sizes.
	constexpr uint32 kFluidVertexSize = 36;
	constexpr uint32 kFluidFlatVertexSize = 24;

	// The settings show both parameters per second.
	constexpr float kSettingScale = 1000.0F;
	constexpr float kSettingUnit = 0.001F;

	// NaN fails the comparison and infinity fails the finite test, so both become 0 just as
	// negative values do.
	float NonNegative(float value)
	{
		return (((value > 0.0F) && (std::isfinite(value))) ? value : 0.0F);
	}

	// A missing array counts as 0 elements, and its descriptor is not touched.
	int32 LevelArrayCount(const GeometryLevel *level, int32 index)
	{
		return ((level->GetArray(index)) ? (int32) level->GetArrayDescriptor(index)->elementCount : 0);
	}
}

FluidController::FluidController() : Controller(kControllerFluid), vertexBuffer(kVertexBufferAttributeDynamic)
{
	fluidFlags = 0;
	waveSpeed = 0.006F;
	viscosity = 0.000025F;
	coefficient1 = 0.0F;
	coefficient2 = 0.0F;
	coefficient3 = 0.0F;
	nodeCount = 0;
	currentArray = 0;
	stepRemainder = 0;
	idleTime = kFluidRestTime;
	heightStorage = nullptr;
	scratchStorage = nullptr;
	gridWidth = 0;
	gridHeight = 0;
	fieldSize.Set(0.0F, 0.0F);
}

// Only the flags and the two parameters are copied. Delegating to the default constructor leaves
// the storage pointers null, so the two controllers never delete the same arrays; the copy gets
// its heights from its own Preprocess or Unpack.
FluidController::FluidController(const FluidController& fluidController) : FluidController()
{
	fluidFlags = fluidController.fluidFlags;
	waveSpeed = fluidController.waveSpeed;
	viscosity = fluidController.viscosity;
}

FluidController::~FluidController()
{
	delete[] heightStorage;
	delete[] scratchStorage;
}

Controller *FluidController::Replicate(void) const
{
	return (new FluidController(*this));
}

// Only the parameters change here. The coefficients that Step uses are derived from them in
// Preprocess.
void FluidController::SetWaveParameters(float speed, float visc)
{
	waveSpeed = NonNegative(speed);
	viscosity = NonNegative(visc);
}

bool FluidController::ValidNode(const Node *node)
{
	return (PrimitiveNodeOfType(node, kPrimitiveFluid));
}

FluidGeometry *FluidController::GetFluidGeometry(void) const
{
	Node *node = GetTargetNode();
	return ((ValidNode(node)) ? static_cast<FluidGeometry *>(node) : nullptr);
}

bool FluidController::UsableLevels(const FluidGeometryObject *object) const
{
	if ((!object->ValidField()) || (!SurfaceLevelsFit(object, 1)))
	{
		return (false);
	}

	// The update writes three-component normals and tangents in place.
	for (int32 k = 0; k < object->GetGeometryLevelCount(); k++)
	{
		const GeometryLevel *level = object->GetGeometryLevel(k);
		int32 vertices = level->GetVertexCount();
		// The order matters: the tangent descriptor is read only after the count has shown that
		// the array is there.
		if ((LevelArrayCount(level, kArrayNormal) != vertices) || (LevelArrayCount(level, kArrayTangent) != vertices) || (level->GetArrayDescriptor(kArrayTangent)->componentCount != 3))
		{
			return (false);
		}
	}

	return (true);
}

// The common gate of Move, Update and WriteVertices. It repeats the checks on every call because
// the object's levels or subdivision can change after Preprocess, and the loops behind it index by
// the stored grid size.
FluidGeometryObject *FluidController::GetReadyObject(void) const
{
	const FluidGeometry *geometry = GetFluidGeometry();
	FluidGeometryObject *object = (geometry) ? geometry->GetFluidObject() : nullptr;
	if ((!object) || (!heightStorage) || (!scratchStorage) || (!UsableLevels(object)))
	{
		return (nullptr);
	}

	// An edited grid waits for the next Preprocess.
	if ((object->GetXSubdivision() + 1 != gridWidth) || (object->GetYSubdivision() + 1 != gridHeight) || (nodeCount != gridWidth * gridHeight))
	{
		return (nullptr);
	}

	return (object);
}

void FluidController::Preprocess(void)
{
	Controller::Preprocess();

	FluidGeometry *geometry = GetFluidGeometry();
	if (!geometry)
	{
		return;
	}

	// Update writes normals that are not of unit length, such as (-slope, -slope, 1), so they have
	// to be normalized for rendering.
	geometry->SetRenderableFlags(geometry->GetRenderableFlags() | kRenderableNormalizeNormal);
	if (geometry->GetManipulator())
	{
		return;
	}

	FluidGeometryObject *object = geometry->GetFluidObject();
	// Cleared before the checks below, so that after an early return GetReadyObject gives null and
	// no step or update runs on old sizes.
	delete[] scratchStorage;
	scratchStorage = nullptr;
	if ((!object) || (!UsableLevels(object)))
	{
		return;
	}

	gridWidth = object->GetXSubdivision() + 1;
	gridHeight = object->GetYSubdivision() + 1;
	fieldSize = object->GetFluidSize();

	int32 v = object->GetGeometryLevel(0)->GetVertexCount();
	// Room for three floats per vertex of level 0. UpdateFinerLevel divides it into heights, x
	// slopes and y slopes, so no level passed there may have more vertices than level 0.
	scratchStorage = new float[v * 3];
	if (!scratchStorage)
	{
		return;
	}

	bool flat = ((fluidFlags & kFluidFlat) != 0);
	// The controller's own bits are removed first, so that a change to flat mode gives the
	// position array back to the geometry's own data.
	uint16 mask = object->GetVertexExclusionMask() & ~kFluidArrays;
	object->SetVertexExclusionMask(mask | ((flat) ? kFluidFlatArrays : kFluidArrays));
	uint32 stride = (flat) ? kFluidFlatVertexSize : kFluidVertexSize;
	vertexBuffer.Initialize((uint32) v * stride, stride, (flat) ? &FillFlatVertexBuffer : &FillVertexBuffer, this);
	geometry->SetVertexBuffer(1, &vertexBuffer);

	// A wave crossing more than a cell a step makes the explicit scheme diverge; the speed is held below that.
	float h = fieldSize.x / (float) (gridWidth - 1);
	float e = waveSpeed * waveSpeed * (float) (kSurfaceStepTime * kSurfaceStepTime) / (h * h);
	e = (e < kMaxCourantSquared) ? e : kMaxCourantSquared;
	float f = viscosity * 0.5F * (float) kSurfaceStepTime;
	float g = 1.0F / (f + 1.0F);
	// The three weights satisfy coefficient1 + coefficient2 + 4 * coefficient3 = 1, so a surface
	// of equal height stays level whatever the viscosity. With e = 0.1 and no viscosity, f is 0, g
	// is 1 and the weights are 1.6, -1 and 0.1: 1.6 - 1 + 0.4 = 1.
	coefficient1 = (2.0F - 4.0F * e) * g;
	coefficient2 = (f - 1.0F) * g;
	coefficient3 = e * g;

	// Heights read with the controller are kept when they are of this grid.
	int32 count = gridWidth * gridHeight;
	if ((!heightStorage) || (nodeCount != count))
	{
		delete[] heightStorage;
		heightStorage = new float[count * 2];
		nodeCount = (heightStorage) ? count : 0;
		// The parity belonged to the discarded heights; with both grids zeroed, either could be
		// the latest.
		currentArray = 0;
		for (int32 k = 0; k < nodeCount * 2; k++)
		{
			heightStorage[k] = 0.0F;
		}
	}

	stepRemainder = 0;
	idleTime = kFluidRestTime;
}

void FluidController::SetDetailLevel(int32 level)
{
	FluidGeometry *geometry = GetFluidGeometry();
	FluidGeometryObject *object = (geometry) ? geometry->GetFluidObject() : nullptr;
	// Scratch storage exists only once Preprocess has passed its checks, so this also keeps the
	// arrays from being redirected before then.
	if ((object) && (!geometry->GetManipulator()) && (scratchStorage) && (level >= 0) && (level < object->GetGeometryLevelCount()) && (UsableLevels(object)))
	{
		const GeometryLevel *detail = object->GetGeometryLevel(level);
		bool flat = ((fluidFlags & kFluidFlat) != 0);
		if (!flat)
		{
			geometry->SetVertexArray(kArrayPosition, detail->GetArray(kArrayPosition), 3);
			geometry->SetVertexArrayOffset(kArrayPosition, 0);
		}

		// The offsets follow the interleaved order of WriteVertices: position at 0, normal at 12
		// and tangent at 24, or normal at 0 and tangent at 12 when flat.
		geometry->SetVertexArray(kArrayNormal, detail->GetArray(kArrayNormal), 3);
		geometry->SetVertexArrayOffset(kArrayNormal, (flat) ? 0 : 12);
		geometry->SetVertexArray(kArrayTangent, detail->GetArray(kArrayTangent), 3);
		geometry->SetVertexArrayOffset(kArrayTangent, (flat) ? 12 : 24);
	}

	Controller::SetDetailLevel(level);
}

// Advances the heights by one fixed step. Border nodes are skipped, since they lack a neighbour on
// some side, and keep their heights.
void FluidController::Step(const float *mask)
{
	float *current = heightStorage + nodeCount * currentArray;
	float *older = heightStorage + nodeCount * (currentArray ^ 1);
	int32 w = gridWidth;
	for (int32 j = 1; j < gridHeight - 1; j++)
	{
		for (int32 i = 1; i < w - 1; i++)
		{
			int32 k = j * w + i;
			// The new height replaces the older one in place, which works because a node needs
			// only its own older value and its neighbours' current ones. With weights 1.6, -1 and
			// 0.1, a lone node at height 1 in both grids goes to 0.6 and each of its four
			// neighbours to 0.1.
			float z = coefficient3 * (current[k - 1] + current[k + 1] + current[k - w] + current[k + w]) + coefficient1 * current[k] + coefficient2 * older[k];
			// The mask scales the result at each node: 0 pins the node at height 0 and 1 leaves it
			// free.
			older[k] = (mask) ? z * mask[k] : z;
		}
	}

	// The grid just written becomes the current one, and the former current one becomes the older.
	currentArray ^= 1;
}

void FluidController::Move(void)
{
	const FluidGeometryObject *object = GetReadyObject();
	if (!object)
	{
		return;
	}

	int32 dt = (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
	int32 steps = AdvanceSurfaceClock(dt, kFluidRestTime, kFluidMaxSteps, &stepRemainder, &idleTime);
	if (steps == kSurfaceResting)
	{
		// A resting surface takes no steps but still asks for an update, because Update is what
		// sets idleTime back to zero.
		SetControllerFlags(GetControllerFlags() | kControllerUpdate);
		return;
	}

	if (steps <= 0)
	{
		return;
	}

	const float *mask = object->GetFlexibilityMask();
	for (int32 a = 0; a < steps; a++)
	{
		Step(mask);
	}

	// Heights driven beyond what floats hold (a displacement of that size) calm the surface.
	if (!FiniteValues(heightStorage, nodeCount * 2))
	{
		// Both grids are cleared, since Step reads both and a single infinite or NaN height would
		// spread to its neighbours with each step.
		for (int32 k = 0; k < nodeCount * 2; k++)
		{
			heightStorage[k] = 0.0F;
		}
	}

	SetControllerFlags(GetControllerFlags() | kControllerUpdate);
}

void FluidController::Displace(const Point2D& position, float amount)
{
	int32 nx = gridWidth - 1;
	int32 ny = gridHeight - 1;
	// Before Preprocess the grid sizes are 0, so nx is -1 and the call ends here, ahead of the
	// divisions by the field size.
	if ((!heightStorage) || (nx < 3) || (ny < 3) || (nodeCount != gridWidth * gridHeight))
	{
		return;
	}

	// Clamped before the conversion, so that any point names a node two inside the border.
	float fi = (float) nx * position.x / fieldSize.x + 0.5F;
	float fj = (float) ny * position.y / fieldSize.y + 0.5F;
	// Adding 0.5 above makes the later cut to an integer pick the nearest node: with nx = 16, a
	// field 8 wide and x = 3, fi is 6.5 and i is 6. A NaN fails this comparison and takes the
	// upper limit.
	fi = (fi < (float) (nx - 2)) ? fi : (float) (nx - 2);
	fj = (fj < (float) (ny - 2)) ? fj : (float) (ny - 2);
	int32 i = (fi > 2.0F) ? (int32) fi : 2;
	int32 j = (fj > 2.0F) ? (int32) fj : 2;
	int32 w = gridWidth;
	int32 k = j * w + i;

	// An amount of 2 adds 2 at the centre, 1 at the four sides and about 0.707 at the corners in
	// the first grid, and half of each in the second.
	float side = amount * 0.5F;
	float corner = amount * 1.4142135F * 0.25F;
	for (int32 a = 0; a < 2; a++)
	{
		float *z = heightStorage + nodeCount * a;
		float share = (a == 0) ? 1.0F : 0.5F;
		z[k] += amount * share;
		z[k - 1] += side * share;
		z[k + 1] += side * share;
		z[k - w] += side * share;
		z[k + w] += side * share;
		z[k - w - 1] += corner * share;
		z[k - w + 1] += corner * share;
		z[k + w - 1] += corner * share;
		z[k + w + 1] += corner * share;
	}
}

// Meant for the last level, whose vertices match the simulation grid one to one, row by row. The x
// and y of the tangents and the z of the normals are left as they are.
void FluidController::UpdateSimulationLevel(GeometryLevel *level, const float *z, bool flat)
{
	// A flat surface leans its normals by the whole difference across a node and leaves its positions.
	Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	Vector3D *normal = level->GetArray<Vector3D>(kArrayNormal);
	Vector3D *tangent = level->GetArray<Vector3D>(kArrayTangent);
	int32 w = gridWidth;
	int32 h = gridHeight;
	for (int32 j = 0; j < h; j++)
	{
		for (int32 i = 0; i < w; i++)
		{
			int32 k = j * w + i;
			float sx = (flat) ? GridDifference(z, k, i, w, 1) : GridSlope(z, k, i, w, 1);
			if (!flat)
			{
				position[k].z = z[k];
			}

			// The tangent climbs with the x slope and the normal leans back by the same amount,
			// which keeps them perpendicular: (1, 0, 0.5) and (-0.5, 0, 1) have a dot product of
			// 0.
			tangent[k].z = sx;
			normal[k].x = -sx;
			normal[k].y = -GridDifference(z, k, j, h, w);
		}
	}
}

// Builds a level finer than the simulation grid. The coarse heights are spread into the scratch
// array first, because SubdivideGrid then works on that array and also yields the slopes. For 100
// vertices the three parts start at 0, 100 and 200.
void FluidController::UpdateFinerLevel(GeometryLevel *level, const float *z)
{
	int32 count = level->GetVertexCount();
	float *value = scratchStorage;
	float *xSlope = scratchStorage + count;
	float *ySlope = xSlope + count;
	SpreadCoarseGrid(gridWidth, gridHeight, [z](int32 k) { return (z[k]); }, value);
	SubdivideGrid(gridWidth, gridHeight, value, xSlope, ySlope);

	Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	Vector3D *normal = level->GetArray<Vector3D>(kArrayNormal);
	Vector3D *tangent = level->GetArray<Vector3D>(kArrayTangent);
	for (int32 k = 0; k < count; k++)
	{
		position[k].z = value[k];
		normal[k].Set(-xSlope[k], -ySlope[k], 1.0F);
		tangent[k].z = xSlope[k];
	}
}

void FluidController::Update(void)
{
	Controller::Update();

	FluidGeometry *geometry = GetFluidGeometry();
	FluidGeometryObject *object = GetReadyObject();
	// A ready object implies a geometry, since GetReadyObject obtains the one from the other;
	// testing the object first keeps a null geometry from being used.
	if ((!object) || (geometry->GetManipulator()))
	{
		return;
	}

	const float *z = heightStorage + nodeCount * currentArray;
	int32 last = object->GetGeometryLevelCount() - 1;
	int32 selected = geometry->GetGeometryLevel();
	bool flat = ((fluidFlags & kFluidFlat) != 0);
	// Flat mode leaves positions alone, so it has no use for a finer level and writes to the last
	// one whatever level is selected.
	if ((!flat) && (selected >= 0) && (selected < last))
	{
		UpdateFinerLevel(object->GetGeometryLevel(selected), z);
	}
	else
	{
		UpdateSimulationLevel(object->GetGeometryLevel(last), z, flat);
	}

	if (vertexBuffer.Active())
	{
		VertexBuffer::FillProc *fill = (fluidFlags & kFluidFlat) ? &FillFlatVertexBuffer : &FillVertexBuffer;
		(*fill)(&vertexBuffer, this);
	}

	// Marks the surface as in use, so that the clock in Move counts its idle time from zero again.
	idleTime = 0;
}

// The vertex buffer takes a plain function and a cookie; Preprocess and Update pass the controller
// itself as that cookie.
void FluidController::FillVertexBuffer(VertexBuffer *buffer, void *cookie)
{
	static_cast<const FluidController *>(cookie)->WriteVertices(buffer, false);
}

void FluidController::FillFlatVertexBuffer(VertexBuffer *buffer, void *cookie)
{
	static_cast<const FluidController *>(cookie)->WriteVertices(buffer, true);
}

void FluidController::WriteVertices(VertexBuffer *buffer, bool flat) const
{
	const FluidGeometry *geometry = GetFluidGeometry();
	const FluidGeometryObject *object = GetReadyObject();
	if (!object)
	{
		return;
	}

	// Flat, the last level's normals and tangents; else the selected level's positions too.
	int32 last = object->GetGeometryLevelCount() - 1;
	int32 selected = geometry->GetGeometryLevel();
	const GeometryLevel *level = object->GetGeometryLevel(((!flat) && (selected >= 0) && (selected <= last)) ? selected : last);
	int32 count = level->GetVertexCount();
	const float *array[3] = {level->GetArray<float>(kArrayPosition), level->GetArray<float>(kArrayNormal), level->GetArray<float>(kArrayTangent)};
	int32 first = (flat) ? 1 : 0;
	int32 stride = (int32) ((flat) ? kFluidFlatVertexSize : kFluidVertexSize) / 4;
	// Each vertex is written interleaved, with stride counted in floats: 9, or 6 when flat.
	// Subtracting first closes the gap left by the positions, so the flat tangent of the second
	// vertex starts at float 6 + 3 = 9.
	RefillVertexBuffer(buffer, [=](float *out)
	{
		for (int32 k = 0; k < count * 3; k += 3, out += stride)
		{
			for (int32 a = first; a < 3; a++)
			{
				for (int32 c = 0; c < 3; c++)
				{
					out[(a - first) * 3 + c] = array[a][k + c];
				}
			}
		}
	});
}

void FluidController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	data << ChunkHeader{kFluidChunkFlags, 4} << fluidFlags;
	data << ChunkHeader{kFluidChunkParameters, 8} << waveSpeed << viscosity;
	data << ChunkHeader{kFluidChunkParity, 4} << currentArray;
	if (heightStorage)
	{
		// The size covers the 4-byte count and two 4-byte heights per node: 100 nodes give 804.
		// The parity chunk tells which of the two grids is the latest.
		data << ChunkHeader{kFluidChunkField, (uint32) nodeCount * 8 + 4} << nodeCount;
		for (int32 k = 0; k < nodeCount * 2; k++)
		{
			data << heightStorage[k];
		}
	}

	data << TerminatorChunk;
}

void FluidController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &FluidController::UnpackChunk, data, unpackFlags);
}

// True means that the chunk type is known, even when its content is bad; errors are reported by
// invalidating the data.
bool FluidController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kFluidChunkFlags:

			if (chunk->chunkSize == 4)
			{
				ReadWhole(data, &fluidFlags);
			}
			else
			{
				data.Invalidate();
			}

			return (true);

		case kFluidChunkParameters:
		{
			float value[2];
			if (chunk->chunkSize != 8)
			{
				data.Invalidate();
				return (true);
			}

			// Read into a local array first, so that a failed read leaves the present parameters
			// as they were.
			data.ReadArray(2, value);
			if (data.GetResult() == kEngineOkay)
			{
				SetWaveParameters(value[0], value[1]);
			}

			return (true);
		}

		case kFluidChunkParity:
		{
			int32 parity = 0;
			if (chunk->chunkSize != 4)
			{
				data.Invalidate();
				return (true);
			}

			data >> parity;
			// The parity selects a half of heightStorage, so a value other than 0 or 1 would point
			// outside it.
			if ((data.GetResult() == kEngineOkay) && (parity != 0) && (parity != 1))
			{
				data.Invalidate();
			}

			if (data.GetResult() == kEngineOkay)
			{
				currentArray = parity;
			}

			return (true);
		}

		case kFluidChunkField:

			return (UnpackField(chunk, data));
	}

	return (false);
}

bool FluidController::UnpackField(const ChunkHeader *chunk, Unpacker& data)
{
	int32 count = 0;
	float *storage = ReadSurfaceField<float>(chunk, data, kMaxFluidFieldSize, 2, &count);
	// On a null result the present heights and count stay. Otherwise the controller takes
	// ownership of the new array, and Preprocess later decides whether its count fits the grid.
	if (storage)
	{
		delete[] heightStorage;
		heightStorage = storage;
		nodeCount = count;
	}

	return (true);
}

int32 FluidController::GetSettingCount(void) const
{
	return (3);
}

Setting *FluidController::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:

			return (new BooleanSetting('FLAT', (fluidFlags & kFluidFlat) != 0, InterfaceMgr::GetEngineString(StringID('CTRL', 'FLUD', 'FLAT'))));

		case 1:

			// The default speed of 0.006 shows as 6 and the default viscosity of 0.000025 as
			// 0.025; SetSetting scales them back.
			return (new FloatSetting('WSPD', waveSpeed * kSettingScale, InterfaceMgr::GetEngineString(StringID('CTRL', 'FLUD', 'WSPD')), 0.1F, 20.0F, 0.1F));

		case 2:

			return (new FloatSetting('VISC', viscosity * kSettingScale, InterfaceMgr::GetEngineString(StringID('CTRL', 'FLUD', 'VISC')), 0.001F, 0.1F, 0.001F));
	}

	return (nullptr);
}

void FluidController::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'FLAT') && (settingType == 'BOOL'))
	{
		bool flat = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
		fluidFlags = (flat) ? (fluidFlags | kFluidFlat) : (fluidFlags & ~kFluidFlat);
	}
	else if (((identifier == 'WSPD') || (identifier == 'VISC')) && (settingType == 'FLOT'))
	{
		float value = NonNegative(static_cast<const FloatSetting *>(setting)->GetFloatValue() * kSettingUnit);
		((identifier == 'WSPD') ? waveSpeed : viscosity) = value;
	}
}
