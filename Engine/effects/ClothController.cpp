/*
 * Simulates a cloth as a grid of nodes joined by springs and turns the result into the arrays the
 * renderer draws. Preprocess builds the springs, the node state and the draw storage for one grid
 * size; the other methods do nothing without that storage or when the geometry's grid has since
 * changed. Move advances the positions in fixed steps, and Update turns them into vertices, the
 * back side and the shadow planes for the selected level. The two are linked through idleTime:
 * Update clears it, which keeps Move stepping. Positions, wind and forces are in the cloth's local
 * frame.
 */
#include "effects/Cloth.h"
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
		kClothChunkParameters	= 'PARM',
		kClothChunkField		= 'FELD',
		kClothChunkWind			= 'WIND',

		kClothBlockerKey		= 'STOP'
	};

	// The cloth rests this long after it was last drawn, and runs at most this many steps a frame.
	constexpr int32 kClothRestTime = 4000;
	constexpr int32 kClothMaxSteps = 3;

	// The world's gravity in metres per millisecond squared.
	constexpr float kClothGravity = -0.0000098F;

	// Positions, velocities, normals and tangents come from the controller's vertex buffer.
	constexpr uint16 kClothDynamicArrays = (1U << kArrayPosition) | (1U << kArrayPrevious) | (1U << kArrayNormal) | (1U << kArrayTangent);

	// The settings' range of every parameter.
	constexpr float kMaxClothParameter = 0.01F;

	// A spring shorter than this has no direction to push along.
	constexpr float kMinSpringLength = 1.0e-6F;

	const Type kClothParameterIdentifier[4] = {'VISC', 'CONN', 'SHER', 'BEND'};

	// The node arrays are stored as Point3D but stepped through with Vector3D pointers, which
	// would land on the wrong elements if the sizes differed.
	static_assert(sizeof(Point3D) == sizeof(Vector3D));

	float ClampParameter(float value)
	{
		// Comparisons fail for NaN, which ends at 0.
		return ((value > 0.0F) ? ((value < kMaxClothParameter) ? value : kMaxClothParameter) : 0.0F);
	}

	int32 ArrayCount(const GeometryLevel *level, int32 index)
	{
		return ((level->GetArray(index)) ? (int32) level->GetArrayDescriptor(index)->elementCount : 0);
	}

	// The node a local point lies over, as grid indices rounded to the nearest node; false outside the grid.
	bool FindGridNode(float x, float y, float cellsX, float cellsY, const Vector2D& size, int32 w, int32 h, int32 *index)
	{
		// Adding a half before the cast rounds to the nearest node: on a cloth 2 wide with 4
		// cells, x = 0.8 gives 1.6 + 0.5 = 2.1, column 2.
		float fi = x * cellsX / size.x + 0.5F;
		float fj = y * cellsY / size.y + 0.5F;
		// The tests are written negated so that NaN fails them as well. They have to come before
		// the casts, because converting a float that does not fit an int32 is undefined.
		if ((!(fi > -1.0F)) || (!(fi < (float) w)) || (!(fj > -1.0F)) || (!(fj < (float) h)))
		{
			return (false);
		}

		*index = (int32) fj * w + (int32) fi;
		return (true);
	}
}

ClothController::ClothController() : Controller(kControllerCloth), vertexBuffer(kVertexBufferAttributeDynamic)
{
	viscosity = 0.001F;
	connectionStiffness = 0.002F;
	shearStiffness = 0.002F;
	bendStiffness = 0.001F;
	windVector.Set(0.0F, 0.0F, 0.0F);

	nodeCount = 0;
	structuralSpringCount = 0;
	shearSpringCount = 0;
	bendSpringCount = 0;
	stepRemainder = 0;
	// Starting at the rest time means that the cloth begins at rest and moves only after Update
	// has run once.
	idleTime = kClothRestTime;

	static const ArrayDescriptor descriptor[kClothDrawArrayCount] =
	{
		{kArrayPosition, 0, 12, 3}, {kArrayPrevious, 0, 12, 3}, {kArrayNormal, 0, 12, 3}, {kArrayTangent, 0, 16, 4}, {kArrayPlane, 0, 16, 4}
	};

	for (int32 a = 0; a < kClothDrawArrayCount; a++)
	{
		drawArray[a] = {descriptor[a], nullptr};
	}

	nodeStorage = nullptr;
	springStorage = nullptr;
	renderStorage = nullptr;
	slopeArray = nullptr;
	renderVertexCount = 0;
	structuralLength = 0.0F;
	shearLength = 0.0F;
	bendLength = 0.0F;
	blockerNode = nullptr;
	heightLimit = nullptr;
	gridWidth = 0;
	gridHeight = 0;
	fieldSize.Set(0.0F, 0.0F);
}

// Only the parameters and the wind are copied. The storage is tied to one geometry, and the vertex
// buffer is given this controller as its cookie, so the copy starts empty and gets its own in
// Preprocess.
ClothController::ClothController(const ClothController& clothController) : ClothController()
{
	viscosity = clothController.viscosity;
	connectionStiffness = clothController.connectionStiffness;
	shearStiffness = clothController.shearStiffness;
	bendStiffness = clothController.bendStiffness;
	windVector = clothController.windVector;
}

ClothController::~ClothController()
{
	// The render state goes first because it also takes the lent arrays back from the geometry.
	FreeRenderState();
	FreeNodeState();
	delete[] springStorage;
}

Controller *ClothController::Replicate(void) const
{
	return (new ClothController(*this));
}

void ClothController::SetParameters(float visc, float connection, float shear, float bend)
{
	viscosity = ClampParameter(visc);
	connectionStiffness = ClampParameter(connection);
	shearStiffness = ClampParameter(shear);
	bendStiffness = ClampParameter(bend);
}

bool ClothController::ValidNode(const Node *node)
{
	return (PrimitiveNodeOfType(node, kPrimitiveCloth));
}

ClothGeometry *ClothController::GetClothGeometry(void) const
{
	Node *node = GetTargetNode();
	return ((ValidNode(node)) ? static_cast<ClothGeometry *>(node) : nullptr);
}

void ClothController::FreeNodeState(void)
{
	delete[] nodeStorage;
	nodeStorage = nullptr;
	nodeCount = 0;
}

void ClothController::FreeRenderState(void)
{
	// The geometry stops reading the arrays before they go.
	ClothGeometry *geometry = GetClothGeometry();
	// Without renderStorage nothing has been lent, so there is nothing to take back.
	if ((geometry) && (renderStorage))
	{
		for (const ArraySlot& slot : drawArray)
		{
			geometry->LendGeometryArray((int32) slot.descriptor.arrayIndex, nullptr);
		}
	}

	delete[] renderStorage;
	delete[] heightLimit;
	renderStorage = nullptr;
	heightLimit = nullptr;
	slopeArray = nullptr;
	renderVertexCount = 0;
	// The counts are cleared along with the pointers: FillVertexBuffer takes its vertex count from
	// here, and a count left behind would describe freed memory.
	for (ArraySlot& slot : drawArray)
	{
		slot.descriptor.elementCount = 0;
		slot.arrayPointer = nullptr;
	}
}

const uint16 *ClothController::GetSpringArray(int32 family) const
{
	if (!springStorage)
	{
		return (nullptr);
	}

	// The families lie one after another in a single array, two indices to a spring. A grid of 3
	// by 3 nodes has 12 structural, 8 shear and 6 bend springs, so the bend springs begin at entry
	// (12 + 8) * 2 = 40.
	int32 offset = (family == 0) ? 0 : ((family == 1) ? structuralSpringCount : structuralSpringCount + shearSpringCount);
	return (springStorage + offset * 2);
}

bool ClothController::UsableLevels(const ClothGeometryObject *object) const
{
	return ((object->ValidField()) && (SurfaceLevelsFit(object, 2)));
}

bool ClothController::AllocateNodeState(int32 count)
{
	FreeNodeState();
	// One block holds four arrays of count elements. Current positions begin at 0, previous ones
	// at count and the forces at count * 3; code that replaces nodeStorage must keep this layout.
	nodeStorage = new Point3D[count * 4];
	nodeCount = (nodeStorage) ? count : 0;
	return (nodeStorage != nullptr);
}

void ClothController::RestoreRestPositions(const ClothGeometryObject *object)
{
	// The front side of the simulation level holds the grid row by row.
	const GeometryLevel *level = object->GetGeometryLevel(object->GetGeometryLevelCount() - 1);
	const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	for (int32 k = 0; k < nodeCount; k++)
	{
		// Making the previous position equal to the current one leaves the node with no velocity,
		// since velocity is the difference of the two.
		nodeStorage[k] = position[k];
		nodeStorage[nodeCount + k] = position[k];
	}
}

bool ClothController::BuildSprings(void)
{
	int32 w = gridWidth;
	int32 h = gridHeight;
	int32 nx = w - 1;
	int32 ny = h - 1;
	// These counts must match what the loops below add, both for the size of the array and for the
	// offsets in GetSpringArray. For 3 by 3 nodes: 2 * 3 + 2 * 3 = 12, 2 * 2 * 2 = 8 and 1 * 3 + 1
	// * 3 = 6. With one cell along a side, the bend term for that direction is 0.
	structuralSpringCount = ny * w + nx * h;
	shearSpringCount = nx * ny * 2;
	bendSpringCount = (nx - 1) * h + (ny - 1) * w;

	delete[] springStorage;
	springStorage = new uint16[(structuralSpringCount + shearSpringCount + bendSpringCount) * 2];
	if (!springStorage)
	{
		return (false);
	}

	// The families have to be written in the order structural, shear, bend. Indices fit 16 bits
	// because the largest grid has 44 * 44 = 1936 nodes.
	uint16 *s = springStorage;
	auto add = [&s](int32 a, int32 b)
	{
		*s++ = (uint16) a;
		*s++ = (uint16) b;
	};

	for (int32 j = 0; j < h; j++)
	{
		for (int32 i = 1; i <= nx; i++)
		{
			add(j * w + i - 1, j * w + i);
		}
	}

	for (int32 i = 0; i < w; i++)
	{
		for (int32 j = 1; j <= ny; j++)
		{
			add((j - 1) * w + i, j * w + i);
		}
	}

	for (int32 j = 1; j <= ny; j++)
	{
		for (int32 i = 1; i <= nx; i++)
		{
			// Both diagonals of each cell: in a grid 3 nodes wide, the first cell gives the pairs
			// 0-4 and 1-3.
			add((j - 1) * w + i - 1, j * w + i);
			add((j - 1) * w + i, j * w + i - 1);
		}
	}

	for (int32 j = 0; j < h; j++)
	{
		for (int32 i = 2; i <= nx; i++)
		{
			// Bend springs join nodes two apart and so skip the one between, which lets them
			// resist folding there.
			add(j * w + i - 2, j * w + i);
		}
	}

	for (int32 i = 0; i < w; i++)
	{
		for (int32 j = 2; j <= ny; j++)
		{
			add((j - 2) * w + i, j * w + i);
		}
	}

	return (true);
}

void ClothController::Preprocess(void)
{
	Controller::Preprocess();

	ClothGeometry *geometry = GetClothGeometry();
	if (!geometry)
	{
		return;
	}

	// The update writes normals as plain cross products, which are not of unit length, so
	// normalizing is left to rendering. The velocity array serves the blur.
	geometry->SetRenderableFlags(geometry->GetRenderableFlags() | kRenderableNormalizeNormal | kRenderableVelocityBlur);
	if (geometry->GetManipulator())
	{
		// Being edited, the cloth stays as built.
		return;
	}

	// Preprocess can run again after an edit, so the old arrays are withdrawn and freed before
	// anything is sized for the new grid. Returning early after this leaves renderStorage null,
	// which turns Move and Update off.
	FreeRenderState();
	ClothGeometryObject *object = geometry->GetClothObject();
	if ((!object) || (!UsableLevels(object)))
	{
		return;
	}

	gridWidth = object->GetXSubdivision() + 1;
	gridHeight = object->GetYSubdivision() + 1;
	fieldSize = object->GetClothSize();

	// Level 0 is the largest, so storage sized for it serves whichever level is drawn.
	const GeometryLevel *level = object->GetGeometryLevel(0);
	int32 v = level->GetVertexCount();
	int32 p = (object->GetGeometryFlags() & kGeometryStencilShadowInhibit) ? 0 : ArrayCount(level, kArrayPlane);

	// After the drawn arrays, the working slopes of the finer level's front side.
	renderStorage = new uint8[v * kClothVertexSize + p * 16 + v * 12]();
	if (!renderStorage)
	{
		return;
	}

	renderVertexCount = v;
	slopeArray = reinterpret_cast<Vector3D *>(renderStorage + v * kClothVertexSize + p * 16);
	// The arrays lie one after another here, not interleaved: 12 bytes a vertex for position,
	// velocity and normal, then 16 for the tangent, which puts the planes at v * 52.
	const uint32 offset[kClothDrawArrayCount] = {0, (uint32) v * 12, (uint32) v * 24, (uint32) v * 36, (uint32) v * 52};
	for (int32 a = 0; a < kClothDrawArrayCount; a++)
	{
		drawArray[a].arrayPointer = renderStorage + offset[a];
		drawArray[a].descriptor.elementCount = (uint32) ((a == kClothPlaneArray) ? p : v);
	}

	// The handedness stays as level 0 gives it; the update writes only the direction.
	Vector4D *tangent = static_cast<Vector4D *>(drawArray[kClothTangentArray].arrayPointer);
	const Vector4D *levelTangent = (level->GetArrayDescriptor(kArrayTangent)->componentCount == 4) ? level->GetArray<Vector4D>(kArrayTangent) : nullptr;
	for (int32 k = 0; k < v; k++)
	{
		tangent[k].Set(1.0F, 0.0F, 0.0F, (levelTangent) ? levelTangent[k].w : ((k < v / 2) ? 1.0F : -1.0F));
	}

	object->SetVertexExclusionMask(object->GetVertexExclusionMask() | kClothDynamicArrays);
	// The buffer keeps this controller as its cookie and calls back into FillVertexBuffer, so the
	// controller must stay at the same address while the buffer is in use.
	vertexBuffer.Initialize((uint32) v * kClothVertexSize, kClothVertexSize, &FillVertexBuffer, this);
	geometry->SetVertexBuffer(1, &vertexBuffer);

	float d = fieldSize.x / (float) (gridWidth - 1);
	float e = fieldSize.y / (float) (gridHeight - 1);
	// One rest length serves both directions, the shorter side of a cell. Cells of 0.1 by 0.2 give
	// 0.1 for structural, about 0.141 for shear and 0.2 for bend springs.
	structuralLength = (d < e) ? d : e;
	shearLength = structuralLength * 1.4142135F;
	bendLength = structuralLength + structuralLength;

	Node *blocker = geometry->GetConnectedNode(kClothBlockerKey);
	// CalculateHeightLimits casts the blocker to Geometry, so a connected node of another kind is
	// treated as no blocker.
	blockerNode = ((blocker) && (blocker->GetNodeType() == kNodeGeometry)) ? blocker : nullptr;
	if (blockerNode)
	{
		heightLimit = new float[gridWidth * gridHeight];
		// Move looks at heightLimit, not blockerNode, to decide whether there is a floor, so the
		// two are kept in step here.
		blockerNode = (heightLimit) ? blockerNode : nullptr;
	}

	// Positions read with the controller are kept when they are of this grid.
	if ((!nodeStorage) || (nodeCount != gridWidth * gridHeight))
	{
		if (!AllocateNodeState(gridWidth * gridHeight))
		{
			FreeRenderState();
			return;
		}

		RestoreRestPositions(object);
	}

	if (!BuildSprings())
	{
		// Springs are needed for a step, so without them the render state is dropped too and the
		// cloth stays as its geometry was built.
		FreeRenderState();
		return;
	}

	stepRemainder = 0;
	idleTime = kClothRestTime;
}

void ClothController::SetDetailLevel(int32 level)
{
	ClothGeometry *geometry = GetClothGeometry();
	const ClothGeometryObject *object = (geometry) ? geometry->GetClothObject() : nullptr;
	if ((renderStorage) && (object) && (level >= 0) && (level < object->GetGeometryLevelCount()))
	{
		const GeometryLevel *detail = object->GetGeometryLevel(level);
		int32 vertices = detail->GetVertexCount();
		// A level with more vertices than the storage was made for gets a count of 0, and
		// FillVertexBuffer then writes nothing.
		vertices = (vertices <= renderVertexCount) ? vertices : 0;
		int32 planes = ArrayCount(detail, kArrayPlane);
		int32 triangles = ArrayCount(detail, kArrayTriangle);
		planes = (planes < triangles) ? planes : triangles;
		planes = (planes < (int32) drawArray[kClothPlaneArray].descriptor.elementCount) ? planes : (int32) drawArray[kClothPlaneArray].descriptor.elementCount;
		for (int32 a = 0; a < kClothPlaneArray; a++)
		{
			drawArray[a].descriptor.elementCount = (uint32) vertices;
		}

		drawArray[kClothPlaneArray].descriptor.elementCount = (uint32) ((drawArray[kClothPlaneArray].arrayPointer) ? planes : 0);

		// Every level draws from, and casts its shadows with, the same arrays of the controller.
		if (!geometry->GetManipulator())
		{
			// These are byte offsets inside one interleaved 52-byte vertex, and must agree with
			// the order in which FillVertexBuffer writes. Planes are not part of a vertex and get
			// no offset.
			static const uint32 vertexOffset[4] = {0, 12, 24, 36};
			for (int32 a = 0; a < kClothDrawArrayCount; a++)
			{
				int32 index = (int32) drawArray[a].descriptor.arrayIndex;
				geometry->LendGeometryArray(index, &drawArray[a]);
				if (a < kClothPlaneArray)
				{
					geometry->SetVertexArrayOffset(index, vertexOffset[a]);
				}
			}
		}
	}

	Controller::SetDetailLevel(level);
}

void ClothController::CalculateHeightLimits(const Geometry *cloth)
{
	int32 count = gridWidth * gridHeight;
	for (int32 k = 0; k < count; k++)
	{
		// Minus infinity means no floor: it never lies above a node, so Step leaves nodes with no
		// blocker vertex near them alone.
		heightLimit[k] = -K::infinity;
	}

	const Geometry *blocker = static_cast<const Geometry *>(blockerNode);
	const Point3D *position = static_cast<const Point3D *>(blocker->GetVertexArray(kArrayPosition));
	int32 vertexCount = blocker->GetVertexCount();
	if ((!position) || (vertexCount <= 0))
	{
		return;
	}

	// Blocker vertices are taken to world space and then into the cloth's frame, because the grid
	// lookup and the heights are both local to the cloth.
	Transform4D transform = cloth->GetInverseWorldTransform() * blocker->GetWorldTransform();
	float cellsX = (float) (gridWidth - 1);
	float cellsY = (float) (gridHeight - 1);
	for (int32 v = 0; v < vertexCount; v++)
	{
		Point3D q = transform * position[v];
		int32 k;
		// When several vertices fall on the same node, the highest wins: z of 0.3 and 0.5 leave a
		// floor of 0.5.
		if ((FindGridNode(q.x, q.y, cellsX, cellsY, fieldSize, gridWidth, gridHeight, &k)) && (q.z > heightLimit[k]))
		{
			heightLimit[k] = q.z;
		}
	}
}

void ClothController::ApplySprings(const uint16 *spring, int32 count, float length, float stiffness)
{
	const Vector3D *p = nodeStorage;
	Vector3D *force = nodeStorage + nodeCount * 3;
	for (int32 s = 0; s < count; s++, spring += 2)
	{
		int32 a = spring[0];
		int32 b = spring[1];
		Vector3D delta = p[b] - p[a];
		float len = Magnitude(delta);
		// Skipping very short springs avoids dividing by a length near 0. The negated test also
		// skips a length that is NaN.
		if (!(len > kMinSpringLength))
		{
			continue;
		}

		// This is stiffness times the stretch, along the unit direction, without normalizing
		// separately. With rest length 1, actual length 1.25 and stiffness 0.002, the factor is
		// 0.002 * 0.2 = 0.0004, and times 1.25 that gives 0.0005, the same as 0.002 * 0.25. A
		// compressed spring makes the factor negative and pushes the ends apart.
		delta *= stiffness * (1.0F - length / len);
		// Equal and opposite forces, so a spring by itself does not move the pair's balance.
		force[a] += delta;
		force[b] -= delta;
	}
}

void ClothController::Step(const float *flexibility, const Vector3D& gravity, float stiffnessScale)
{
	Vector3D *p = nodeStorage;
	Vector3D *q = nodeStorage + nodeCount;
	Vector3D *force = nodeStorage + nodeCount * 3;
	// This loop assigns the forces and ApplySprings adds to them, so it has to run first.
	// Positions change only in the last loop, so that every spring sees the nodes at the same
	// moment.
	for (int32 k = 0; k < nodeCount; k++)
	{
		// A tenth of the last step's motion is the velocity in metres per millisecond; the drag pulls it
		// toward the wind's.
		force[k] = (windVector - (p[k] - q[k]) * 0.1F) * viscosity + gravity;
	}

	ApplySprings(GetSpringArray(0), structuralSpringCount, structuralLength, connectionStiffness * stiffnessScale);
	ApplySprings(GetSpringArray(1), shearSpringCount, shearLength, shearStiffness * stiffnessScale);
	ApplySprings(GetSpringArray(2), bendSpringCount, bendLength, bendStiffness * stiffnessScale);

	float cellsX = (float) (gridWidth - 1);
	float cellsY = (float) (gridHeight - 1);
	float stepSquared = (float) (kSurfaceStepTime * kSurfaceStepTime);
	for (int32 k = 0; k < nodeCount; k++)
	{
		// A pinned node has flexibility 0, so m is 0 and neither gravity nor springs move it; with
		// equal current and previous positions it stays exactly where it is. A free node with
		// flexibility 1 and 10 ms steps has m = 100.
		float m = flexibility[k] * stepSquared;
		// Position Verlet: the old displacement p - q is carried on and the acceleration is added.
		// The previous position must be saved from p before p is overwritten.
		Vector3D n = p[k] * 2.0F - q[k] + force[k] * m;
		q[k] = p[k];
		p[k] = n;

		int32 cell;
		// The floor is looked up at the node's new place, not by its own index, since the cloth
		// can drift sideways over the blocker. With m = 100 the share below is 0.2, so a node 0.05
		// under the floor rises by 0.01 in this step.
		if ((heightLimit) && (FindGridNode(n.x, n.y, cellsX, cellsY, fieldSize, gridWidth, gridHeight, &cell)) && (heightLimit[cell] > n.z))
		{
			// On the floor the node loses its velocity and climbs back by a share of its depth.
			n.z += (heightLimit[cell] - n.z) * 0.002F * m;
			p[k] = n;
			q[k] = n;
		}
	}
}

void ClothController::Move(void)
{
	ClothGeometry *geometry = GetClothGeometry();
	const ClothGeometryObject *object = (geometry) ? geometry->GetClothObject() : nullptr;
	// These pointers are null before Preprocess, or after it gave up; each one is used by the
	// steps below.
	if ((!renderStorage) || (!nodeStorage) || (!springStorage) || (!object) || (!object->ValidField()))
	{
		return;
	}

	// An edited grid waits for the next Preprocess.
	if ((object->GetXSubdivision() + 1 != gridWidth) || (object->GetYSubdivision() + 1 != gridHeight))
	{
		return;
	}

	int32 dt = (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
	int32 steps = AdvanceSurfaceClock(dt, kClothRestTime, kClothMaxSteps, &stepRemainder, &idleTime);
	// Even at rest the update flag is set, so that Update can still run when the cloth is drawn
	// again. It clears idleTime, and that wakes the simulation.
	if (steps == kSurfaceResting)
	{
		SetControllerFlags(GetControllerFlags() | kControllerUpdate);
		return;
	}

	if (steps <= 0)
	{
		return;
	}

	// The blocker may have gone since Preprocess; its connector says what is there now.
	if (heightLimit)
	{
		Node *blocker = geometry->GetConnectedNode(kClothBlockerKey);
		blockerNode = ((blocker) && (blocker->GetNodeType() == kNodeGeometry)) ? blocker : nullptr;
		if (blockerNode)
		{
			CalculateHeightLimits(geometry);
		}
		else
		{
			for (int32 k = 0; k < nodeCount; k++)
			{
				heightLimit[k] = -K::infinity;
			}
		}
	}

	// Gravity is turned into the cloth's local frame, where the node positions are kept, so a
	// rotated cloth still falls downward in the world.
	Vector3D gravity = geometry->GetInverseWorldTransform()[2] * kClothGravity;
	float stiffness = connectionStiffness + shearStiffness + bendStiffness;
	// All three stiffnesses are scaled by the same factor, which keeps their proportions. At 0.01
	// each the sum is 0.03, the scale about 0.267 and each works as about 0.00267; the default sum
	// of 0.005 is left alone.
	float stiffnessScale = (stiffness > kMaxStiffnessSum) ? kMaxStiffnessSum / stiffness : 1.0F;
	const float *flexibility = object->GetFlexibilityArray();
	for (int32 a = 0; a < steps; a++)
	{
		Step(flexibility, gravity, stiffnessScale);
	}

	// A cloth driven beyond what floats hold starts again from its rest.
	if (!FiniteVectors(nodeStorage, nodeCount * 2))
	{
		RestoreRestPositions(object);
	}

	SetControllerFlags(GetControllerFlags() | kControllerUpdate);
	// The bounding sphere follows the simulated centre, so what the geometry holds about its place
	// is out of date once the nodes have moved.
	geometry->Invalidate();
}

void ClothController::UpdateSimulationLevel(void)
{
	const Point3D *p = nodeStorage;
	const Point3D *q = nodeStorage + nodeCount;
	Point3D *position = static_cast<Point3D *>(drawArray[kClothPositionArray].arrayPointer);
	Vector3D *velocity = static_cast<Vector3D *>(drawArray[kClothVelocityArray].arrayPointer);
	Vector3D *normal = static_cast<Vector3D *>(drawArray[kClothNormalArray].arrayPointer);
	Vector4D *tangent = static_cast<Vector4D *>(drawArray[kClothTangentArray].arrayPointer);

	int32 w = gridWidth;
	int32 h = gridHeight;
	for (int32 j = 0; j < h; j++)
	{
		for (int32 i = 0; i < w; i++)
		{
			// Only the front side is written here, one vertex to a node; Update mirrors it
			// afterwards.
			int32 k = j * w + i;
			Vector3D t = GridDifference(p, k, i, w, 1);
			Vector3D b = GridDifference(p, k, j, h, w);
			position[k] = p[k];
			velocity[k] = (p[k] - q[k]) * 0.1F;
			// The order of the factors decides which way the front faces: on a flat cloth, x
			// across y points along positive z.
			normal[k] = Cross(t, b);
			tangent[k].Set(t.x, t.y, t.z, tangent[k].w);
		}
	}
}

void ClothController::UpdateFinerLevel(int32 vertexCount)
{
	const Point3D *p = nodeStorage;
	const Point3D *q = nodeStorage + nodeCount;
	int32 front = vertexCount / 2;
	Vector3D *position = static_cast<Point3D *>(drawArray[kClothPositionArray].arrayPointer);
	Vector3D *velocity = static_cast<Vector3D *>(drawArray[kClothVelocityArray].arrayPointer);
	Vector3D *normal = static_cast<Vector3D *>(drawArray[kClothNormalArray].arrayPointer);
	Vector4D *tangent = static_cast<Vector4D *>(drawArray[kClothTangentArray].arrayPointer);
	Vector3D *xSlope = slopeArray;
	// Both slope arrays share one allocation. For a grid of 5 by 5 nodes the finer level has 9 * 9
	// = 81 front vertices, so ySlope starts 81 vectors in.
	Vector3D *ySlope = slopeArray + front;

	// The nodes are first spread to their places in the finer grid, then the gaps are filled from
	// them, so this order cannot be changed. Positions go through SubdivideGrid, which also
	// delivers the slopes, while velocities need only midpoints.
	SpreadCoarseGrid(gridWidth, gridHeight, [p](int32 k) { return (Vector3D(p[k])); }, position);
	SubdivideGrid(gridWidth, gridHeight, position, xSlope, ySlope);
	SpreadCoarseGrid(gridWidth, gridHeight, [p, q](int32 k) { return ((p[k] - q[k]) * 0.1F); }, velocity);
	MidpointGrid(gridWidth, gridHeight, velocity);

	for (int32 k = 0; k < front; k++)
	{
		normal[k] = Cross(xSlope[k], ySlope[k]);
		tangent[k].Set(xSlope[k].x, xSlope[k].y, xSlope[k].z, tangent[k].w);
	}
}

void ClothController::UpdateFacePlanes(const GeometryLevel *level)
{
	Vector4D *plane = static_cast<Vector4D *>(drawArray[kClothPlaneArray].arrayPointer);
	int32 count = (int32) drawArray[kClothPlaneArray].descriptor.elementCount;
	const Point3D *position = static_cast<const Point3D *>(drawArray[kClothPositionArray].arrayPointer);
	const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
	// The step is taken from the descriptor in 16-bit units, so that a triangle element larger
	// than three indices is walked correctly.
	int32 stride = level->GetArrayDescriptor(kArrayTriangle)->elementSize / 2;
	for (int32 k = 0; k < count; k++, triangle += stride)
	{
		const Point3D& a = position[triangle[0]];
		Vector3D n = Cross(position[triangle[1]] - a, position[triangle[2]] - a);
		// The plane is n.x, n.y, n.z and the negated product of n with a corner. The points
		// (0,0,2), (1,0,2) and (0,1,2) give the normal (0,0,1) and the last value -2. The normal
		// keeps the length of the cross product, which does not alter the side a point lies on.
		plane[k].Set(n.x, n.y, n.z, -(n.x * a.x + n.y * a.y + n.z * a.z));
	}
}

void ClothController::Update(void)
{
	Controller::Update();

	ClothGeometry *geometry = GetClothGeometry();
	const ClothGeometryObject *object = (geometry) ? geometry->GetClothObject() : nullptr;
	if ((!geometry) || (geometry->GetManipulator()) || (!renderStorage) || (!nodeStorage) || (!object) || (!UsableLevels(object)))
	{
		return;
	}

	// The arrays were sized in Preprocess, so an object edited since then must not be written
	// through them.
	if ((object->GetXSubdivision() + 1 != gridWidth) || (object->GetYSubdivision() + 1 != gridHeight) || (object->GetGeometryLevel(0)->GetVertexCount() > renderVertexCount))
	{
		return;
	}

	int32 levelCount = object->GetGeometryLevelCount();
	int32 selected = geometry->GetGeometryLevel();
	// A selection outside the object's levels falls back to the last level, which matches the
	// simulated grid node for node.
	selected = ((selected >= 0) && (selected < levelCount)) ? selected : levelCount - 1;
	const GeometryLevel *level = object->GetGeometryLevel(selected);
	int32 vertexCount = level->GetVertexCount();
	if (selected != levelCount - 1)
	{
		UpdateFinerLevel(vertexCount);
	}
	else
	{
		UpdateSimulationLevel();
	}

	// The back side is the front turned over.
	int32 half = vertexCount / 2;
	Point3D *position = static_cast<Point3D *>(drawArray[kClothPositionArray].arrayPointer);
	Vector3D *velocity = static_cast<Vector3D *>(drawArray[kClothVelocityArray].arrayPointer);
	Vector3D *normal = static_cast<Vector3D *>(drawArray[kClothNormalArray].arrayPointer);
	Vector4D *tangent = static_cast<Vector4D *>(drawArray[kClothTangentArray].arrayPointer);
	// The back vertices sit half the vertex count further on. The normal is reversed, while the
	// tangent keeps its direction and the back vertex keeps its own handedness from Preprocess.
	for (int32 k = 0; k < half; k++)
	{
		position[k + half] = position[k];
		velocity[k + half] = velocity[k];
		normal[k + half] = -normal[k];
		tangent[k + half].Set(tangent[k].x, tangent[k].y, tangent[k].z, tangent[k + half].w);
	}

	if (!(object->GetGeometryFlags() & kGeometryStencilShadowInhibit))
	{
		UpdateFacePlanes(level);
	}

	// Being drawn keeps the cloth moving.
	idleTime = 0;
	// An active buffer is refilled at once through the same function it was given as its callback.
	if (vertexBuffer.Active())
	{
		FillVertexBuffer(&vertexBuffer, this);
	}
}

void ClothController::FillVertexBuffer(VertexBuffer *buffer, void *cookie)
{
	const ClothController *controller = static_cast<const ClothController *>(cookie);
	int32 count = (int32) controller->drawArray[kClothPositionArray].descriptor.elementCount;
	if ((!controller->renderStorage) || (count <= 0))
	{
		return;
	}

	const float *position = static_cast<const float *>(controller->drawArray[kClothPositionArray].arrayPointer);
	const float *velocity = static_cast<const float *>(controller->drawArray[kClothVelocityArray].arrayPointer);
	const float *normal = static_cast<const float *>(controller->drawArray[kClothNormalArray].arrayPointer);
	const float *tangent = static_cast<const float *>(controller->drawArray[kClothTangentArray].arrayPointer);
	RefillVertexBuffer(buffer, [=](float *out)
	{
		// Gathers the four separate arrays into interleaved vertices of 52 / 4 = 13 floats. The
		// normal of vertex 2 lands at float 2 * 13 + 6 = 32.
		for (int32 k = 0; k < count; k++, out += kClothVertexSize / 4)
		{
			for (int32 c = 0; c < 3; c++)
			{
				out[c] = position[k * 3 + c];
				out[3 + c] = velocity[k * 3 + c];
				out[6 + c] = normal[k * 3 + c];
			}

			for (int32 c = 0; c < 4; c++)
			{
				out[9 + c] = tangent[k * 4 + c];
			}
		}
	});
}

void ClothController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	data << ChunkHeader{kClothChunkParameters, 16} << viscosity << connectionStiffness << shearStiffness << bendStiffness;
	if (nodeStorage)
	{
		// The size covers the count and two positions of 12 bytes for each node: 25 nodes give 25
		// * 24 + 4 = 604. Saving the previous positions as well preserves the velocities; the
		// forces are left out because each step computes them afresh.
		data << ChunkHeader{kClothChunkField, (uint32) nodeCount * 24 + 4} << nodeCount;
		for (int32 k = 0; k < nodeCount * 2; k++)
		{
			data << nodeStorage[k].x << nodeStorage[k].y << nodeStorage[k].z;
		}
	}

	// No wind chunk means no wind, which is what the constructor sets.
	if ((windVector.x != 0.0F) || (windVector.y != 0.0F) || (windVector.z != 0.0F))
	{
		data << ChunkHeader{kClothChunkWind, 12} << windVector;
	}

	data << TerminatorChunk;
}

void ClothController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ClothController::UnpackChunk, data, unpackFlags);
}

bool ClothController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kClothChunkParameters:
		{
			float value[4];
			// The stored size is checked before reading, so a chunk of another length invalidates
			// the data instead of shifting what is read after it.
			if (chunk->chunkSize != 16)
			{
				data.Invalidate();
				return (true);
			}

			data.ReadArray(4, value);
			if (data.GetResult() == kEngineOkay)
			{
				// Stored values go through the same clamping as edited ones, so out-of-range
				// numbers and NaN cannot reach the simulation.
				SetParameters(value[0], value[1], value[2], value[3]);
			}

			return (true);
		}

		case kClothChunkField:

			return (UnpackField(chunk, data));

		case kClothChunkWind:
		{
			Vector3D wind;
			if (chunk->chunkSize != 12)
			{
				data.Invalidate();
				return (true);
			}

			data >> wind;
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			// The wind enters the force on every node, so a value that is not finite would spoil
			// the whole grid in one step.
			if (!FiniteVectors(&wind, 1))
			{
				data.Invalidate();
				return (true);
			}

			windVector = wind;
			return (true);
		}
	}

	// False reports a chunk type that this controller does not read.
	return (false);
}

bool ClothController::UnpackField(const ChunkHeader *chunk, Unpacker& data)
{
	// No grid holds more nodes than the largest cloth.
	int32 count = 0;
	Point3D *storage = ReadSurfaceField<Point3D>(chunk, data, ClothGeometryObject::kMaxClothFieldSize, 4, &count);
	// The old state is given up only once the new one has been read. Whether the count fits the
	// cloth's grid is not known yet; Preprocess compares them and starts from rest if they differ.
	if (storage)
	{
		FreeNodeState();
		nodeStorage = storage;
		nodeCount = count;
	}

	return (true);
}

int32 ClothController::GetSettingCount(void) const
{
	return (4);
}

Setting *ClothController::GetSetting(int32 index) const
{
	if ((index < 0) || (index >= 4))
	{
		return (nullptr);
	}

	// The order must match kClothParameterIdentifier, since one index picks both the value and its
	// identifier; SetSetting depends on the same order.
	const float value[4] = {viscosity, connectionStiffness, shearStiffness, bendStiffness};
	Type identifier = kClothParameterIdentifier[index];
	return (new FloatSetting(identifier, value[index], InterfaceMgr::GetEngineString(StringID('CTRL', kControllerCloth, identifier)), 0.0F, kMaxClothParameter, 0.0001F));
}

void ClothController::SetSetting(const Setting *setting)
{
	// The type is tested before the cast to FloatSetting below. A float setting with an identifier
	// not in the table changes nothing.
	if (setting->GetSettingType() != 'FLOT')
	{
		return;
	}

	float value = ClampParameter(static_cast<const FloatSetting *>(setting)->GetFloatValue());
	float *parameter[4] = {&viscosity, &connectionStiffness, &shearStiffness, &bendStiffness};
	for (int32 a = 0; a < 4; a++)
	{
		if (setting->GetSettingIdentifier() == kClothParameterIdentifier[a])
		{
			*parameter[a] = value;
		}
	}
}

void ClothController::RegisterSurfaceControllers(void)
{
	// The registrations are function statics: built on the first call and kept until the program
	// ends. Later calls only set the display names again.
	static ControllerReg<ClothController> clothRegistration(kControllerCloth, nullptr);
	static ControllerReg<FluidController> fluidRegistration(kControllerFluid, nullptr);
	clothRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', kControllerCloth)));
	fluidRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', kControllerFluid)));
}
