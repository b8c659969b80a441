#pragma once

#include "controllers/Controller.h"
#include "geometry/PrimitiveGeometry.h"
#include "graphics/VertexBuffer.h"

namespace Kz
{
	enum : uint32
	{
		kPrimitiveFluid		= 'FLUD',
		kControllerFluid	= 'FLUD'
	};

	enum : uint32
	{
		// The drawn mesh stays flat; only its normals and tangents follow the waves.
		kFluidFlat			= 1U << 0
	};

	// A water surface of width by height in the plane z = 0 facing +z, nx by ny cells (the primitive's
	// subdivisions). The amplitude bounds the waves above and below the plane; an optional mask of one value per
	// grid node multiplies every new height of the simulation. The last level has one vertex per grid node; with
	// two levels, level 0 is the finer one of 2nx + 1 by 2ny + 1 vertices.
	class FluidGeometryObject final : public PrimitiveGeometryObject
	{
		public:

			// Triangles index the vertices of a level in 16 bits.
			static constexpr int32 kMaxFluidVertexCount = 65536;

		private:

			Vector2D		fluidSize;
			float			fluidAmplitude;

			// Allocated for a grid of maskWidth by maskHeight nodes; a mask of another grid is not used.
			float			*flexibilityMask;
			int32			maskWidth;
			int32			maskHeight;

			SurfaceData		fluidSurface;

			bool UnpackFluidChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The fluid builds its levels whole in Build.
			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			// For unpacking: amplitude 1, no mask, a surface record the data fills.
			FluidGeometryObject();

			// A surface of x by y nodes (at least 2 a side).
			FluidGeometryObject(const Vector2D& size, int32 x, int32 y);

			~FluidGeometryObject() override;

			const Vector2D& GetFluidSize(void) const
			{
				return (fluidSize);
			}

			float GetAmplitude(void) const
			{
				return (fluidAmplitude);
			}

			void SetAmplitude(float amplitude)
			{
				fluidAmplitude = amplitude;
			}

			// The mask of the current grid, W by H values row by row; null without one, or when the subdivisions
			// have changed since it was made.
			float *GetFlexibilityMask(void) const;

			// A new mask of the current grid, its values left to the caller; DisableFluidFlexibility frees it.
			void EnableFluidFlexibility(void);
			void DisableFluidFlexibility(void);

			// Whether the grid can be simulated and built: at least one cell a side, the simulation level within
			// 16-bit indices, and a finite size above 0.
			bool ValidField(void) const;

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			// At most two levels, each within 16-bit indices; no collision data. False, keeping the levels, when
			// the grid or a level does not fit.
			bool Build(Geometry *geometry) override;

			// The plane z = 0 of the surface's space, raised by the radius: the waves take no part.
			bool DetectCollision(const Point3D& p1, const Point3D& p2, float radius, const Transformable *transformable, ContactData *contact, int32 *triangleIndex = nullptr) const override;

			void Pack(Packer& data, uint32 packFlags) const override;

			// A FLEX chunk must hold exactly the grid's nodes; its values are kept between 0 and 1.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The node of a water surface, bounded by the box of its rectangle and amplitude in world space.
	class FluidGeometry final : public PrimitiveGeometry
	{
		private:

			Point3D		worldCenter;
			Vector3D	worldAxis[3];

			FluidGeometry(const FluidGeometry& fluidGeometry) = default;

		public:

			// For unpacking.
			FluidGeometry();

			// A surface of x by y nodes with a new fluid controller.
			FluidGeometry(const Vector2D& size, int32 x, int32 y);

			FluidGeometryObject *GetFluidObject(void) const
			{
				return (static_cast<FluidGeometryObject *>(GetPrimitiveObject()));
			}

			const Point3D& GetWorldCenter(void) const
			{
				return (worldCenter);
			}

			const Vector3D *GetWorldAxes(void) const
			{
				return (worldAxis);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void CalculatePostTransform1(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	// Animates a water surface as a height field: the damped wave equation on the grid, stepped explicitly in
	// fixed 10 ms steps (at most 5 a frame) with two height arrays that swap roles. Border nodes never move, so
	// waves reflect there. The drawn surface is rebuilt only when the world is about to draw it, and the waves
	// rest 6 s after the surface was last drawn.
	class FluidController final : public Controller
	{
		private:

			uint32			fluidFlags;
			float			waveSpeed;
			float			viscosity;

			float			coefficient1;
			float			coefficient2;
			float			coefficient3;

			int32			nodeCount;
			int32			currentArray;
			int32			stepRemainder;
			int32			idleTime;

			// Height arrays 0 and 1, nodeCount each.
			float			*heightStorage;

			// Heights and slopes of the finer level while its surface is computed, three floats a vertex.
			float			*scratchStorage;

			int32			gridWidth;
			int32			gridHeight;
			Vector2D		fieldSize;

			VertexBuffer	vertexBuffer;

			FluidController(const FluidController& fluidController);

			FluidGeometry *GetFluidGeometry(void) const;

			// The object when its grid and levels are the ones Preprocess prepared for; null otherwise.
			FluidGeometryObject *GetReadyObject(void) const;
			bool UsableLevels(const FluidGeometryObject *object) const;

			void Step(const float *mask);
			void UpdateSimulationLevel(GeometryLevel *level, const float *z, bool flat);
			void UpdateFinerLevel(GeometryLevel *level, const float *z);

			static void FillVertexBuffer(VertexBuffer *buffer, void *cookie);
			static void FillFlatVertexBuffer(VertexBuffer *buffer, void *cookie);
			void WriteVertices(VertexBuffer *buffer, bool flat) const;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			bool UnpackField(const ChunkHeader *chunk, Unpacker& data);

		public:

			// The explicit scheme grows without bound beyond this share of the cell crossed by a wave in a
			// step (squared), so the wave speed is held below it for small cells.
			static constexpr float kMaxCourantSquared = 0.49F;

			// No surface has more nodes than 16-bit indices reach.
			static constexpr int32 kMaxFluidFieldSize = FluidGeometryObject::kMaxFluidVertexCount;

			FluidController();
			~FluidController() override;

			uint32 GetFluidFlags(void) const
			{
				return (fluidFlags);
			}

			// Takes effect at the next Preprocess.
			void SetFluidFlags(uint32 flags)
			{
				fluidFlags = flags;
			}

			// Metres per millisecond.
			float GetWaveSpeed(void) const
			{
				return (waveSpeed);
			}

			// Per millisecond.
			float GetViscosity(void) const
			{
				return (viscosity);
			}

			// Both finite and not negative (others are taken as 0); they take effect at the next Preprocess.
			void SetWaveParameters(float speed, float visc);

			// The scheme's coefficients of the current, its own and the older height, as Preprocess computed them.
			void GetCoefficients(float *k1, float *k2, float *k3) const
			{
				*k1 = coefficient1;
				*k2 = coefficient2;
				*k3 = coefficient3;
			}

			int32 GetNodeCount(void) const
			{
				return (nodeCount);
			}

			int32 GetCurrentArray(void) const
			{
				return (currentArray);
			}

			// Height array 0 or 1; null before Preprocess or FELD.
			const float *GetHeightArray(int32 index) const
			{
				return ((heightStorage) ? heightStorage + nodeCount * index : nullptr);
			}

			int32 GetIdleTime(void) const
			{
				return (idleTime);
			}

			const VertexBuffer *GetVertexBuffer(void) const
			{
				return (&vertexBuffer);
			}

			// Disturbs the surface around the node nearest the local point, kept two nodes inside the border:
			// the node rises by the amount, its four neighbours by half, its diagonals by a little over a third.
			// Needs 3 cells a side; a smaller surface is left as it is.
			void Displace(const Point2D& position, float amount);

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

			// A primitive geometry node of the fluid kind.
			static bool ValidNode(const Node *node);
	};
}
