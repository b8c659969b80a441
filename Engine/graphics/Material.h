#pragma once

#include "graphics/Attribute.h"
#include "world/Object.h"

namespace Kz
{
	enum : Type
	{
		kObjectMaterial		= 'MATL'
	};

	// Bits of a material's flags. The low four are shader flags that every render segment drawing with the
	// material adds to its own.
	enum
	{
		kMaterialTwoSided				= 1 << 0,
		kMaterialAlphaTest				= 1 << 1,
		kMaterialGlow					= 1 << 2,
		kMaterialBloom					= 1 << 3,
		kMaterialShaderFlagMask			= 0x0F,
		kMaterialAnimateTexcoord0		= 1 << 16,
		kMaterialAnimateTexcoord1		= 1 << 17
	};

	enum
	{
		kMaterialTexcoordSetCount		= 2
	};

	// How a surface is shaded: an ordered list of attributes that the material owns, flags, the blend mode of
	// its two texture maps, and for each texture-coordinate set a scale, an offset and an animation velocity
	// (texture units per time unit of the animation parameter). Shared by the nodes that use it through its
	// reference count.
	class MaterialObject : public Object
	{
		private:

			List<Attribute>		attributeList;

			uint32				materialFlags;
			Type				blendMode;

			Vector2D			texcoordScale[kMaterialTexcoordSetCount];
			Vector2D			texcoordOffset[kMaterialTexcoordSetCount];
			Vector2D			texcoordVelocity[kMaterialTexcoordSetCount];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			MaterialObject();

			// Copies the flags, the blend mode and the coordinate settings; the attributes are the caller's to
			// copy, with their Replicate.
			MaterialObject(const MaterialObject& materialObject);

			~MaterialObject() override;

			MaterialObject& operator =(const MaterialObject&) = delete;

			List<Attribute> *GetAttributeList(void)
			{
				return (&attributeList);
			}

			const List<Attribute> *GetAttributeList(void) const
			{
				return (&attributeList);
			}

			// The material takes ownership.
			void AddAttribute(Attribute *attribute)
			{
				attributeList.Append(attribute);
			}

			uint32 GetMaterialFlags(void) const
			{
				return (materialFlags);
			}

			void SetMaterialFlags(uint32 flags)
			{
				materialFlags = flags;
			}

			Type GetBlendMode(void) const
			{
				return (blendMode);
			}

			void SetBlendMode(Type mode)
			{
				blendMode = mode;
			}

			const Vector2D& GetTexcoordScale(int32 index) const
			{
				return (texcoordScale[index]);
			}

			void SetTexcoordScale(int32 index, const Vector2D& scale)
			{
				texcoordScale[index] = scale;
			}

			const Vector2D& GetTexcoordOffset(int32 index) const
			{
				return (texcoordOffset[index]);
			}

			void SetTexcoordOffset(int32 index, const Vector2D& offset)
			{
				texcoordOffset[index] = offset;
			}

			const Vector2D& GetTexcoordVelocity(int32 index) const
			{
				return (texcoordVelocity[index]);
			}

			void SetTexcoordVelocity(int32 index, const Vector2D& velocity)
			{
				texcoordVelocity[index] = velocity;
			}

			// Equal flags, scales, the velocities of animated sets, and the same attributes in any order. The
			// blend mode and the offsets take no part.
			bool operator ==(const MaterialObject& materialObject) const;

			bool operator !=(const MaterialObject& materialObject) const
			{
				return (!(*this == materialObject));
			}

			// The index-th attribute of the type in list order (0 the first), or null.
			Attribute *FindAttribute(Type type, int32 index = 0) const;

			void Pack(Packer& data, uint32 packFlags) const override;

			// Appends the packed attributes. Bad data fails the unpacker and leaves the material as it was.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Material objects alive now, copies included, for the diagnostics.
			static int32 GetMaterialObjectCount(void);
	};
}
