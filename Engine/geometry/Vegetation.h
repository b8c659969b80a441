#pragma once

#include "geometry/Geometry.h"
#include "geometry/Primitive.h"
#include "geometry/PrimitiveGeometry.h"
#include "world/Path.h"

// Plants: trees (tubes grown along a random trunk and branches), branch cards, leaf clouds and vines. Each kind
// draws its random numbers from a sequence seeded by its own data, so that the same data grows the same plant.
namespace Kz
{
	enum : uint32
	{
		kPrimitiveTree			= 'TREE'
	};

	// A range of values from a minimum to a maximum.
	template <class type> struct Range
	{
		type		min;
		type		max;
	};

	// The path of a vine: a path and nothing more.
	class VinePath : public Path
	{
		public:

			VinePath() = default;

			explicit VinePath(const Vector3D& normal) : Path(normal)
			{
			}
	};

	// The centre line of a branch tube, with its radius from start to end and its subdivisions around and along.
	class BranchPath : public Path
	{
		private:

			float		startRadius;
			float		endRadius;
			int32		aroundSubdivision;
			int32		alongSubdivision;

			bool UnpackBranchChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			BranchPath();
			BranchPath(const Vector3D& normal, float start, float end);

			float GetStartRadius(void) const
			{
				return (startRadius);
			}

			float GetEndRadius(void) const
			{
				return (endRadius);
			}

			int32 GetAroundSubdivision(void) const
			{
				return (aroundSubdivision);
			}

			int32 GetAlongSubdivision(void) const
			{
				return (alongSubdivision);
			}

			void SetSubdivision(int32 around, int32 along)
			{
				aroundSubdivision = around;
				alongSubdivision = along;
			}

			// The radius at u (0 at the start, 1 at the end) and the angle phi around the path.
			virtual float CalculateRadius(float u, float phi) const;

			// The path's list, then the radii and subdivisions.
			void Pack(Packer& data, uint32 packFlags) const override;

			// Subdivisions below 1 or above 1024 and radii that are negative or not numbers are invalid data.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The trunk: a branch path whose base flares out in lobes.
	class TrunkPath final : public BranchPath
	{
		private:

			float		rootAmount;
			int32		rootLobeCount;

			bool UnpackTrunkChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			TrunkPath();
			TrunkPath(const Vector3D& normal, float start, float end, float amount);

			float GetRootAmount(void) const
			{
				return (rootAmount);
			}

			int32 GetRootLobeCount(void) const
			{
				return (rootLobeCount);
			}

			// Twice the start radius plus the flare at the base, fading quickly to the branch radius.
			float CalculateRadius(float u, float phi) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A tree: a trunk and branches, each a tube mesh. The generating constructor grows the paths from its seed;
	// Build makes the tubes of every level from them.
	class TreeGeometryObject final : public PrimitiveGeometryObject
	{
		private:

			// The first path is a TrunkPath, the others BranchPaths.
			Array<BranchPath *>		treePath;

			BoundingSphere			treeSphere;
			SurfaceData				treeSurface;

			void PurgePaths(void);
			void AddBranches(const BranchPath *parent, int32 count, int32 depth);
			bool UnpackTreeChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			// Empty, for unpacking.
			TreeGeometryObject();

			// A trunk with pairs of branches for the count, grown from the seed. Not built.
			TreeGeometryObject(int32 branchCount, uint32 seed);

			~TreeGeometryObject() override;

			int32 GetPathCount(void) const
			{
				return (treePath.GetElementCount());
			}

			const BranchPath *GetPath(int32 index) const
			{
				return (treePath[index]);
			}

			const TrunkPath *GetTrunkPath(void) const
			{
				return ((treePath.GetElementCount() != 0) ? static_cast<const TrunkPath *>(treePath[0]) : nullptr);
			}

			const BoundingSphere *GetTreeSphere(void) const
			{
				return (&treeSphere);
			}

			// Builds every level's tubes and the sphere around the first level, placed by the node (null: the
			// origin).
			bool BuildTree(Geometry *geometry);

			void Pack(Packer& data, uint32 packFlags) const override;

			// The first path read is the trunk, the later ones branches.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// Textured cards: per card a position, a reference axis, a width axis and half its width and height.
	class BranchGeometryObject final : public BoundedGeometryObject
	{
		public:

			struct CardData
			{
				Point3D		*position;
				Vector3D	*referenceAxis;
				Vector3D	*widthAxis;
				Vector2D	*size;
			};

		private:

			int32			cardCount;
			Array<float>	cardStorage;

			void AllocateStorage(int32 count);
			bool UnpackBranchChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			BranchGeometryObject();
			explicit BranchGeometryObject(int32 count);
			~BranchGeometryObject() override;

			int32 GetCardCount(void) const
			{
				return (cardCount);
			}

			// The four arrays of the cards, for the editor to fill.
			CardData GetCardData(void);

			// One level of four corners per card, drawn as quads.
			bool Build(void);

			// The count; the cards with pack flag kPackEditor.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A cloud of leaves: randomly turned quads around centres that the editor sets, darker inside the cloud.
	class LeafGeometryObject final : public BoundedGeometryObject
	{
		private:

			int32				leafCount;
			uint32				leafSeed;
			Range<float>		sizeRange;
			Range<ColorRGB>		colorRange;
			Array<Point3D>		leafPosition;

			bool UnpackLeafChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			LeafGeometryObject();
			LeafGeometryObject(int32 count, const Range<float>& size, const Range<ColorRGB>& color);
			~LeafGeometryObject() override;

			int32 GetLeafCount(void) const
			{
				return (leafCount);
			}

			Point3D *GetLeafPositionArray(void)
			{
				return (leafPosition);
			}

			// Seeds the leaves' sizes, turns and colours; 31 when made.
			uint32 GetLeafSeed(void) const
			{
				return (leafSeed);
			}

			void SetLeafSeed(uint32 seed)
			{
				leafSeed = seed;
			}

			const Range<float>& GetSizeRange(void) const
			{
				return (sizeRange);
			}

			// One level of four corners per leaf, drawn as quads.
			bool Build(void);

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// Ribbons along paths, widened toward the camera when drawn.
	class VineGeometryObject final : public BoundedGeometryObject
	{
		private:

			uint32				randomSeed;
			int32				segmentCount;
			Range<float>		sizeRange;
			Range<ColorRGB>		colorRange;
			Array<VinePath *>	vinePath;

			void PurgePaths(void);
			bool UnpackVineChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			VineGeometryObject();
			VineGeometryObject(const Range<float>& size, const Range<ColorRGB>& color);
			~VineGeometryObject() override;

			uint32 GetRandomSeed(void) const
			{
				return (randomSeed);
			}

			void SetRandomSeed(uint32 seed)
			{
				randomSeed = seed;
			}

			int32 GetSegmentCount(void) const
			{
				return (segmentCount);
			}

			void SetSegmentCount(int32 count)
			{
				segmentCount = count;
			}

			const Range<float>& GetSizeRange(void) const
			{
				return (sizeRange);
			}

			int32 GetPathCount(void) const
			{
				return (vinePath.GetElementCount());
			}

			const VinePath *GetPath(int32 index) const
			{
				return (vinePath[index]);
			}

			// The object takes the path.
			void AddPath(VinePath *path);

			// One level of two vertices per path point, quads between them.
			bool Build(void);

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The node of a tree. After its transform it knows where the trunk ends and how wide its base is.
	class TreeGeometry final : public PrimitiveGeometry
	{
		private:

			Point3D		treeTop;
			float		baseRadius;

			TreeGeometry(const TreeGeometry& treeGeometry);

		public:

			TreeGeometry();

			// A tree grown from the seed with pairs of branches for the count, built at this node.
			explicit TreeGeometry(int32 branchCount, uint32 seed = 31);

			Node *Replicate(void) const override;

			TreeGeometryObject *GetTreeObject(void) const;

			// The world position of the trunk's top, and the widest radius of its base.
			const Point3D& GetTreeTop(void) const
			{
				return (treeTop);
			}

			float GetBaseRadius(void) const
			{
				return (baseRadius);
			}

			void CalculatePostTransform1(void) override;
			void Preprocess(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	// The nodes of cards, leaves and vines: the object's sphere bounds them. They are drawn as quads, unlit
	// apart from the ambient light, and into shadow maps from both sides with the depth pulled back by their
	// shadow offset, since the thin cards would otherwise shadow themselves.
	class PlantGeometry : public BoundedGeometry
	{
		protected:

			explicit PlantGeometry(Type type) : BoundedGeometry(type)
			{
			}

			PlantGeometry(const PlantGeometry& plantGeometry) : BoundedGeometry(plantGeometry)
			{
			}

			// The geometry's preprocessing, then the plant's render type, flags and shadow offset.
			void PreprocessPlant(RenderType type, uint32 flags, float shadowOffset);
	};

	class BranchGeometry final : public PlantGeometry
	{
		private:

			BranchGeometry(const BranchGeometry& branchGeometry) : PlantGeometry(branchGeometry)
			{
			}

		public:

			BranchGeometry();
			explicit BranchGeometry(int32 count);

			Node *Replicate(void) const override;

			// Cards in vertex order, four corners each.
			void Preprocess(void) override;
	};

	class LeafGeometry final : public PlantGeometry
	{
		private:

			LeafGeometry(const LeafGeometry& leafGeometry) : PlantGeometry(leafGeometry)
			{
			}

		public:

			LeafGeometry();
			LeafGeometry(int32 count, const Range<float>& size, const Range<ColorRGB>& color);

			Node *Replicate(void) const override;

			// Leaves in vertex order, four corners each; the shadow offset is twice the largest leaf.
			void Preprocess(void) override;
	};

	class VineGeometry final : public PlantGeometry
	{
		private:

			VineGeometry(const VineGeometry& vineGeometry) : PlantGeometry(vineGeometry)
			{
			}

		public:

			VineGeometry();
			VineGeometry(const Range<float>& size, const Range<ColorRGB>& color);

			Node *Replicate(void) const override;

			// Indexed quads of ribbons widened across the view by their extrusion vectors; the shadow offset is
			// twice the widest ribbon.
			void Preprocess(void) override;
	};
}
