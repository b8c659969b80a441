#pragma once

#include "controllers/Controller.h"
#include "geometry/PrimitiveGeometry.h"
#include "graphics/VertexBuffer.h"

namespace Kz
{
	enum : uint32
	{
		kPrimitiveCloth		= 'CLTH',
		kControllerCloth	= 'CLTH'
	};

	// Which nodes of the grid are attached (pinned): the four corners, then the whole first row, last column,
	// last row and first column.
	enum : uint32
	{
		kClothCorner1		= 1U << 0,
		kClothCorner2		= 1U << 1,
		kClothCorner3		= 1U << 2,
		kClothCorner4		= 1U << 3,
		kClothEdge1			= 1U << 4,
		kClothEdge2			= 1U << 5,
		kClothEdge3			= 1U << 6,
		kClothEdge4			= 1U << 7,

		kClothCorners		= 0x0F
	};

	// A rectangular cloth of width by height in the plane z = 0, nx by ny cells (the primitive's subdivisions),
	// with a flexibility per grid node that the simulation uses as an inverse-mass factor (0 pins the node). The
	// mesh is double-sided: a front copy of every vertex, then a back copy with the opposite normal and winding.
	// The last level has one vertex per grid node on each side; with two levels, level 0 is the finer one of
	// 2nx + 1 by 2ny + 1 vertices a side.
	class ClothGeometryObject final : public PrimitiveGeometryObject
	{
		public:

			// Nodes per side: the finer level, 87 vertices a side on both faces, keeps its indices in 16 bits.
			static constexpr int32 kMaxClothNodeCount = 44;

			// The largest grid, in nodes.
			static constexpr int32 kMaxClothFieldSize = kMaxClothNodeCount * kMaxClothNodeCount;

		private:

			Vector2D		clothSize;
			uint32			attachmentFlags;

			// Allocated for a grid of flexibilityWidth by flexibilityHeight nodes, which the subdivisions may
			// have left since (editing them takes effect when the attachments are applied).
			float			*flexibilityArray;
			int32			flexibilityWidth;
			int32			flexibilityHeight;

			SurfaceData		clothSurface[2];

			void AllocateFlexibility(int32 w, int32 h);
			bool BuildClothLevel(int32 level, int32 levelCount, const Geometry *geometry, GeometryLevel *output) const;

			bool UnpackClothChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The cloth builds its levels whole in Build.
			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			// For unpacking: the four corners attached, no flexibility and two surfaces the data fills.
			ClothGeometryObject();

			// A cloth of x by y nodes (at most kMaxClothNodeCount a side, at least 2), its four corners attached.
			ClothGeometryObject(const Vector2D& size, int32 x, int32 y);

			~ClothGeometryObject() override;

			const Vector2D& GetClothSize(void) const
			{
				return (clothSize);
			}

			uint32 GetAttachmentFlags(void) const
			{
				return (attachmentFlags);
			}

			// Takes effect on the flexibility with ResetFlexibility.
			void SetAttachmentFlags(uint32 flags)
			{
				attachmentFlags = flags;
			}

			// W by H values, row by row; null before a grid is set or read.
			float *GetFlexibilityArray(void) const
			{
				return (flexibilityArray);
			}

			// Whether the grid can be simulated and built: 1 to 43 cells a side, a flexibility array of that
			// grid, and a finite size above 0.
			bool ValidField(void) const;

			// Node counts per side, lowered to kMaxClothNodeCount and raised to 2; the flexibility is rebuilt
			// from the attachments.
			void SetFieldSize(int32 x, int32 y);

			// Every node free, then the attached ones pinned.
			void ResetFlexibility(void);

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			// At most two levels; no collision data. False, keeping the levels, for a grid ValidField refuses.
			bool Build(Geometry *geometry) override;

			void Pack(Packer& data, uint32 packFlags) const override;

			// A FLEX chunk must hold exactly the grid's nodes; its values are kept between 0 and 1.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	class ClothController;

	// The node of a cloth: its bounding sphere follows the simulated cloth, centred on the grid's middle node.
	class ClothGeometry final : public PrimitiveGeometry
	{
		private:

			// Set by Preprocess when the sphere follows the controller's simulated grid.
			bool		followController;

			ClothGeometry(const ClothGeometry& clothGeometry);

			// Light is a direction (w 0) or a position (w 1) in object space.
			void CalculateFronts(const Vector4D& light);

		public:

			// For unpacking.
			ClothGeometry();

			// A cloth of x by y nodes with a new cloth controller.
			ClothGeometry(const Vector2D& size, int32 x, int32 y);

			ClothGeometryObject *GetClothObject(void) const
			{
				return (static_cast<ClothGeometryObject *>(GetPrimitiveObject()));
			}

			// The cloth controller, or null.
			ClothController *GetClothController(void) const;

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// For the stencil shadows of both sides, from the face planes the controller lends for the p front
			// triangles of the drawn level: front byte k says whether front triangle k faces the light (along the
			// direction, or toward the position) and byte k + p, its negation, the same for back triangle k.
			void CalculateInfiniteShadowFrontArray(const Vector3D& direction) override;
			void CalculatePointShadowFrontArray(const Point3D& position) override;
	};

	// Animates a cloth node as a mass-spring grid: structural, shear and bend springs between the nodes, integrated
	// by position Verlet in fixed 10 ms steps, at most 3 a frame. It simulates only while the cloth is drawn (and
	// for 4 s after), and rebuilds the drawn surface only when the world is about to draw it. A node connected
	// under 'STOP' blocks the cloth: no grid node sinks below the highest vertex of the blocker above it.
	class ClothController final : public Controller
	{
		public:

			// Drawn vertices: position, velocity (metres per millisecond), normal, tangent with handedness.
			static constexpr uint32 kClothVertexSize = 52;

			// The drawn arrays, in the descriptors' order.
			enum
			{
				kClothPositionArray,
				kClothVelocityArray,
				kClothNormalArray,
				kClothTangentArray,
				kClothPlaneArray,
				kClothDrawArrayCount
			};

		private:

			int32			nodeCount;
			int32			structuralSpringCount;
			int32			shearSpringCount;
			int32			bendSpringCount;

			float			viscosity;
			float			connectionStiffness;
			float			shearStiffness;
			float			bendStiffness;

			int32			stepRemainder;
			int32			idleTime;

			ArraySlot		drawArray[kClothDrawArrayCount];

			// Current positions, previous positions, a scratch array and the forces, nodeCount each.
			Point3D			*nodeStorage;

			// Pairs of node indices: structural, shear, then bend springs.
			uint16			*springStorage;

			// The drawn arrays, sized for level 0, then the finer level's working slopes.
			uint8			*renderStorage;
			Vector3D		*slopeArray;
			int32			renderVertexCount;

			float			structuralLength;
			float			shearLength;
			float			bendLength;

			Vector3D		windVector;

			Node			*blockerNode;
			float			*heightLimit;

			// Taken from the geometry at Preprocess.
			int32			gridWidth;
			int32			gridHeight;
			Vector2D		fieldSize;

			VertexBuffer	vertexBuffer;

			ClothController(const ClothController& clothController);

			ClothGeometry *GetClothGeometry(void) const;
			void FreeNodeState(void);
			void FreeRenderState(void);

			// The geometry's levels as the controller draws them: one or two, the last with both sides of every
			// grid node, level 0 the largest. Loaded objects keep the levels they were stored with.
			bool UsableLevels(const ClothGeometryObject *object) const;

			bool AllocateNodeState(int32 count);
			bool BuildSprings(void);
			void RestoreRestPositions(const ClothGeometryObject *object);

			void CalculateHeightLimits(const Geometry *cloth);
			void Step(const float *flexibility, const Vector3D& gravity, float stiffnessScale);
			void ApplySprings(const uint16 *spring, int32 count, float length, float stiffness);

			void UpdateSimulationLevel(void);
			void UpdateFinerLevel(int32 vertexCount);
			void UpdateFacePlanes(const GeometryLevel *level);

			static void FillVertexBuffer(VertexBuffer *buffer, void *cookie);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			bool UnpackField(const ChunkHeader *chunk, Unpacker& data);

		public:

			// The stiffnesses are capped together so that the explicit steps stay stable: beyond this sum the
			// grid's fastest vibration grows without bound.
			static constexpr float kMaxStiffnessSum = 0.008F;

			ClothController();
			~ClothController() override;

			float GetViscosity(void) const
			{
				return (viscosity);
			}

			float GetConnectionStiffness(void) const
			{
				return (connectionStiffness);
			}

			float GetShearStiffness(void) const
			{
				return (shearStiffness);
			}

			float GetBendStiffness(void) const
			{
				return (bendStiffness);
			}

			// Each between 0 and 0.01.
			void SetParameters(float visc, float connection, float shear, float bend);

			// Metres per millisecond in the cloth's local frame; other controllers (wind) set it.
			const Vector3D& GetWindVector(void) const
			{
				return (windVector);
			}

			void SetWindVector(const Vector3D& wind)
			{
				windVector = wind;
			}

			int32 GetNodeCount(void) const
			{
				return (nodeCount);
			}

			int32 GetSpringCount(int32 family) const
			{
				return ((family == 0) ? structuralSpringCount : ((family == 1) ? shearSpringCount : bendSpringCount));
			}

			// The spring pairs of a family (0 structural, 1 shear, 2 bend); null before Preprocess.
			const uint16 *GetSpringArray(int32 family) const;

			// The simulated positions and those of the step before; null before Preprocess or FELD.
			const Point3D *GetPositionArray(void) const
			{
				return (nodeStorage);
			}

			const Point3D *GetPreviousPositionArray(void) const
			{
				return ((nodeStorage) ? nodeStorage + nodeCount : nullptr);
			}

			// The middle node's position, which the cloth's bounding sphere follows; null without a grid.
			const Point3D *GetCenterPosition(void) const
			{
				return ((nodeStorage) ? nodeStorage + nodeCount / 2 : nullptr);
			}

			const ArraySlot *GetDrawArray(int32 index) const
			{
				return (&drawArray[index]);
			}

			Node *GetBlockerNode(void) const
			{
				return (blockerNode);
			}

			// The floor heights of the last step, one per node, or null without a blocker.
			const float *GetHeightLimitArray(void) const
			{
				return (heightLimit);
			}

			int32 GetIdleTime(void) const
			{
				return (idleTime);
			}

			const VertexBuffer *GetVertexBuffer(void) const
			{
				return (&vertexBuffer);
			}

			Controller *Replicate(void) const override;

			void Preprocess(void) override;
			void Move(void) override;
			void Update(void) override;
			void SetDetailLevel(int32 level) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// A primitive geometry node of the cloth kind.
			static bool ValidNode(const Node *node);

			// Registers the cloth and fluid controllers; the world manager calls it when it starts.
			static void RegisterSurfaceControllers(void);
	};
}
