#pragma once

#include "core/Packing.h"
#include "interface/Setting.h"

namespace Kz
{
	// Reference-counted data shared by the nodes that use it (a geometry node's geometry object, a camera's
	// camera object). Holders add a reference when they keep a pointer and release it when they let go;
	// nobody deletes an object directly.
	class Object : public Packable, public Configurable, public ListElement<Object>
	{
		private:

			int32		referenceCount;
			uint32		objectType;
			int32		objectIndex;
			bool		modifiedFlag;

		protected:

			explicit Object(uint32 type);

			Object(const Object&) = delete;
			Object& operator =(const Object&) = delete;

		public:

			~Object() override;

			uint32 GetObjectType(void) const
			{
				return (objectType);
			}

			int32 GetReferenceCount(void) const
			{
				return (referenceCount);
			}

			int32 AddReference(void)
			{
				return (++referenceCount);
			}

			// The object's position in the object table of the world file it was last read from or written to.
			int32 GetObjectIndex(void) const
			{
				return (objectIndex);
			}

			void SetObjectIndex(int32 index)
			{
				objectIndex = index;
			}

			// Set when the data changed at run time or came from a saved delta world: a delta world writes
			// exactly the objects that have it.
			bool GetModifiedFlag(void) const
			{
				return (modifiedFlag);
			}

			void SetModifiedFlag(bool modified)
			{
				modifiedFlag = modified;
			}

			// Drops one reference and returns the new count; the last reference destroys the object.
			virtual int32 Release(void);

			// A new independent copy, or null for kinds that are not copied.
			virtual Object *Replicate(void) const;

			// The size of kinds that have a volume, as floats; returns how many it wrote.
			virtual int32 GetObjectSize(float *size) const;
			virtual void SetObjectSize(const float *size);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A new empty object of the type at the cursor, or null when nothing builds that type. The cursor
			// is left on the type (kinds with a subtype consume the type and leave the cursor on the
			// subtype), so the caller always moves past one 32-bit word before it calls Unpack.
			static Object *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// The texture-format menu of the objects that render into a texture: item 0 colour ('RGBA'), item 1
	// intensity. Its titles are the engine strings (category, group, 'FORM') and their 'RGBA' and 'INTS'.
	MenuSetting *NewTextureFormatSetting(uint32 format, Type category, Type group);
}
