#pragma once

#include "core/Containers.h"
#include "core/Heap.h"

namespace Kz
{
	class Object;
	class Node;
	struct Point;
	class Vector2D;
	class Vector3D;
	class Vector4D;
	class ColorRGB;
	class ColorRGBA;
	class Quaternion;
	class Matrix3D;
	class Matrix4D;
	class Transform4D;
	class Packer;
	class Unpacker;
	template <int32 len> class String;

	enum : EngineResult
	{
		// A read ran past the end of the data, its chunk or its list.
		kPackDataTruncated	= MakeResult('PK', 1),
		// A count, length or position in the data is impossible, or a text does not fit its field.
		kPackDataInvalid	= MakeResult('PK', 2)
	};

	// Stored packed data starts with the byte-order marker and the version; the data follows.
	constexpr uint32 kPackHeaderSize = 8;

	// Byte-order marker value written by every writer in its own order.
	constexpr int32 kPackNativeOrder = 1;

	struct ChunkHeader
	{
		uint32		chunkType;
		uint32		chunkSize;		// bytes of data that follow the header
	};

	static_assert(sizeof(ChunkHeader) == 8);

	// Ends every chunk list.
	KZ_EXPORT extern const ChunkHeader TerminatorChunk;

	inline uint32 ReverseBytes(uint32 value)
	{
		return (__builtin_bswap32(value));
	}

	inline uint16 ReverseBytes(uint16 value)
	{
		return (__builtin_bswap16(value));
	}

	// Reverse the byte order of each 32-bit component in place.
	KZ_EXPORT void Reverse(uint32& value);
	KZ_EXPORT void Reverse(int32& value);
	KZ_EXPORT void Reverse(float& value);
	KZ_EXPORT void Reverse(ChunkHeader& header);
	KZ_EXPORT void Reverse(Point& point);
	KZ_EXPORT void Reverse(Vector2D& v);
	KZ_EXPORT void Reverse(Vector3D& v);
	KZ_EXPORT void Reverse(Vector4D& v);
	KZ_EXPORT void Reverse(ColorRGB& c);
	KZ_EXPORT void Reverse(ColorRGBA& c);
	KZ_EXPORT void Reverse(Quaternion& q);
	KZ_EXPORT void Reverse(Matrix3D& m);
	KZ_EXPORT void Reverse(Matrix4D& m);

	// Reverses count consecutive 32-bit words in place; the record overloads build on it.
	KZ_EXPORT void ReverseWords(void *data, machine_size count);

	typedef void ObjectLinkProc(Object *object, void *cookie);
	typedef void NodeLinkProc(Node *node, void *cookie);

	// A fix-up queued while a tree is read: once every object or node exists, the tree reader
	// calls the callback with the one at the recorded index.
	class ObjectLink : public ListElement<ObjectLink>, public Memory<ObjectLink>
	{
		private:

			int32				linkIndex;
			union
			{
				ObjectLinkProc	*objectLinkProc;
				NodeLinkProc	*nodeLinkProc;
			};

			void				*linkCookie;

		public:

			ObjectLink(int32 index, ObjectLinkProc *proc, void *cookie);
			ObjectLink(int32 index, NodeLinkProc *proc, void *cookie);

			int32 GetLinkIndex(void) const
			{
				return (linkIndex);
			}

			// Only the call that matches the list the record came from is valid.
			void ResolveObject(Object *object) const
			{
				(*objectLinkProc)(object, linkCookie);
			}

			void ResolveNode(Node *node) const
			{
				(*nodeLinkProc)(node, linkCookie);
			}
	};

	// Writes packed data in this machine's byte order. Without a buffer it only measures: every write
	// adds its size and nothing is stored. A writing packer never stores past its buffer's end; a write
	// that would is dropped and the packer remembers the overflow.
	class Packer
	{
		private:

			uint8		*packBuffer;
			uint32		packCapacity;
			uint32		packSize;
			bool		writeEnable;
			bool		packOverflow;

			// Where the next size bytes go: null while measuring, or when they do not fit (the overflow is kept).
			uint8 *Advance(uint32 size);

		public:

			Packer();
			Packer(void *buffer, uint32 capacity);

			bool GetWriteEnable(void) const
			{
				return (writeEnable);
			}

			// Bytes written, or counted while measuring.
			uint32 GetSize(void) const
			{
				return (packSize);
			}

			bool Overflowed(void) const
			{
				return (packOverflow);
			}

			// The stored size of a packed string: its 32-bit length word and the padded text.
			static uint32 GetStringSize(const char *text);

			void WriteData(const void *data, uint32 size);
			void WriteZero(uint32 size);
			void WriteString(const char *text);

			// The marker and version that open stored packed data.
			void WriteHeader(uint32 version);

			Packer& operator <<(uint32 value);
			Packer& operator <<(int32 value);
			Packer& operator <<(float value);
			Packer& operator <<(const ChunkHeader& header);
			Packer& operator <<(const Vector3D& v);
			Packer& operator <<(const ColorRGBA& c);
			Packer& operator <<(const Transform4D& m);
	};

	// Reads packed data of either byte order. It knows where its data ends and keeps the first error:
	// after a failed read every later read yields zeros and the error stays until the unpacker dies.
	// While a chunk's handler runs, the chunk's end is the end of the data.
	class Unpacker
	{
		public:

			typedef bool ChunkProc(void *object, const void *handler, const ChunkHeader *chunk, Unpacker& data, uint32 flags);

		private:

			const uint8			*unpackCursor;
			const uint8			*chunkStart;
			int32				byteOrder;
			uint32				unpackVersion;
			List<ObjectLink>	objectLinkList;
			List<ObjectLink>	nodeLinkList;

			const uint8			*unpackEnd;
			EngineResult		unpackResult;

			// Every read of every record passes here: the check stays inline and only a failure makes a call.
			bool Take(uint32 size, const uint8 **data)
			{
				if ((unpackResult != kEngineOkay) || (size > GetRemainingSize()))
				{
					Fail(kPackDataTruncated);
					return (false);
				}

				*data = unpackCursor;
				unpackCursor += size;
				return (true);
			}

			// Keeps the first error only: a later one, or a read after one, changes nothing.
			void Fail(EngineResult result);
			void ReadValues(int32 count, uint32 width, void *array);

		public:

			// Data that follows a header read elsewhere; the version is swapped here when foreign.
			Unpacker(const void *data, uint32 size, int32 marker, uint32 version);

			// Stored packed data: the marker and version are read from its first 8 bytes.
			Unpacker(const void *data, uint32 size);

			Unpacker(const Unpacker&) = delete;
			Unpacker& operator =(const Unpacker&) = delete;

			bool Foreign(void) const
			{
				return (byteOrder != kPackNativeOrder);
			}

			int32 GetByteOrder(void) const
			{
				return (byteOrder);
			}

			uint32 GetVersion(void) const
			{
				return (unpackVersion);
			}

			EngineResult GetResult(void) const
			{
				return (unpackResult);
			}

			const void *GetCursor(void) const
			{
				return (unpackCursor);
			}

			const void *GetChunkStart(void) const
			{
				return (chunkStart);
			}

			// Bytes left before the end of the data or of the current chunk.
			uint32 GetRemainingSize(void) const
			{
				return ((uint32) (unpackEnd - unpackCursor));
			}

			// Moves to a place between the start of the current chunk (or of the data) and the current end;
			// anything else fails.
			void SetCursor(const void *cursor);

			void Skip(uint32 size)
			{
				const uint8 *data;
				Take(size, &data);
			}

			// Marks the data as invalid; readers call it when a value they read makes no sense.
			void Invalidate(void)
			{
				Fail(kPackDataInvalid);
			}

			// The single values and the chunk headers are read for every chunk of every record, so they are inline.
			Unpacker& operator >>(uint32& value)
			{
				const uint8 *data;
				value = 0;
				if (Take(4, &data))
				{
					__builtin_memcpy(&value, data, 4);
					if (Foreign())
					{
						value = ReverseBytes(value);
					}
				}

				return (*this);
			}

			Unpacker& operator >>(int32& value)
			{
				uint32 word;
				*this >> word;
				value = (int32) word;
				return (*this);
			}

			Unpacker& operator >>(float& value)
			{
				uint32 word;
				*this >> word;
				__builtin_memcpy(&value, &word, 4);
				return (*this);
			}

			Unpacker& operator >>(ChunkHeader& header)
			{
				const uint8 *data;
				header.chunkType = 0;
				header.chunkSize = 0;
				if (Take(8, &data))
				{
					__builtin_memcpy(&header, data, 8);
					if (Foreign())
					{
						header.chunkType = ReverseBytes(header.chunkType);
						header.chunkSize = ReverseBytes(header.chunkSize);
					}
				}

				return (*this);
			}

			Unpacker& operator >>(Vector3D& v);
			Unpacker& operator >>(ColorRGBA& c);
			Unpacker& operator >>(Transform4D& m);

			// The 32-bit value at the cursor in this machine's order; the cursor stays.
			uint32 PeekType(void)
			{
				const uint8 *cursor = unpackCursor;
				uint32 type;
				*this >> type;
				if (unpackResult == kEngineOkay)
				{
					unpackCursor = cursor;
				}

				return (type);
			}

			// Whether count elements of the given size remain; fails the unpacker when not. Readers check
			// a count from the data with it before they allocate for it.
			bool CheckArraySize(int32 count, uint32 elementSize);

			// Bytes copied as they are, never swapped. A failed read leaves the buffer as it was.
			void ReadData(void *data, uint32 size)
			{
				const uint8 *source;
				if (Take(size, &source))
				{
					__builtin_memcpy(data, source, size);
				}
			}

			// The next size bytes in place, the cursor moved past them; null, failing the unpacker, when fewer
			// remain. For readers that take a fixed record apart without copying it first.
			const void *TakeData(uint32 size)
			{
				const uint8 *data;
				return ((Take(size, &data)) ? data : nullptr);
			}

			// Reads a packed string into a buffer of maxLength + 1 bytes and always moves past all of it.
			// A text longer than maxLength fails as invalid rather than being cut into another text.
			void ReadString(char *text, int32 maxLength);

			// Reads a packed string of any length into a heap string; a field without its NUL fails as invalid.
			void ReadString(String<0>& text);

			// Counts of values, pairs, vectors or 16-bit values (three to a triangle), each 32-bit or 16-bit
			// component swapped at its own width when foreign. A failed read leaves the array as it was.
			void ReadArray(int32 count, uint32 *array);
			void ReadArray(int32 count, int32 *array);
			void ReadArray(int32 count, float *array);
			void ReadArray(int32 count, Vector2D *array);
			void ReadArray(int32 count, Vector3D *array);
			void ReadArray(int32 count, uint16 *array);

			void AddObjectLink(int32 index, ObjectLinkProc *proc, void *cookie);
			void AddNodeLink(int32 index, NodeLinkProc *proc, void *cookie);

			const ObjectLink *GetFirstObjectLink(void) const
			{
				return (objectLinkList.First());
			}

			const ObjectLink *GetFirstNodeLink(void) const
			{
				return (nodeLinkList.First());
			}

			// The chunk loop for a handler called through a procedure.
			EngineResult ReadChunkList(ChunkProc *proc, void *object, const void *handler, uint32 flags);

			// The chunk loop, calling handle (chunk) for each chunk: false has the chunk skipped by its size, true
			// continues where the handler stopped. Inline so that each reader's handler is called directly: the
			// loop runs for every chunk of every record.
			template <class Handler> EngineResult ReadChunks(Handler handle)
			{
				const uint8 *listEnd = unpackEnd;
				const uint8 *outerChunkStart = chunkStart;
				for (;;)
				{
					ChunkHeader chunk;
					*this >> chunk;
					if ((unpackResult != kEngineOkay) || (chunk.chunkType == 0))
					{
						break;
					}

					if (chunk.chunkSize > GetRemainingSize())
					{
						Fail(kPackDataTruncated);
						break;
					}

					// The handler sees its chunk as the whole data, so it cannot read into the chunks that follow.
					const uint8 *chunkEnd = unpackCursor + chunk.chunkSize;
					chunkStart = unpackCursor;
					unpackEnd = chunkEnd;
					bool accepted = handle(&chunk);
					unpackEnd = listEnd;
					if (unpackResult != kEngineOkay)
					{
						break;
					}

					if (!accepted)
					{
						unpackCursor = chunkEnd;
					}
				}

				// A handler that read a nested list still sees its own chunk's start.
				chunkStart = outerChunkStart;
				return (unpackResult);
			}
	};

	// For readers of linked records in a block from outside: a bit per byte of the block marks the bytes
	// the records seen so far occupy. A record that lies outside the block, or overlaps one seen before,
	// is refused, so no record is visited twice and a walk over the links always ends.
	class RecordMarks
	{
		private:

			uint32			blockSize;
			MemoryBlock		markBlock;

		public:

			explicit RecordMarks(uint32 size);

			// False when the marks could not be allocated.
			bool Ready(void) const
			{
				return (markBlock.GetData() != nullptr);
			}

			bool MarkRecord(uint64 offset, uint32 size);
	};

	// The interface of everything that packs. Often a secondary base, never deleted through.
	class Packable
	{
		protected:

			Packable() = default;
			~Packable() = default;

		public:

			// Writes the type code(s) by which a reader constructs the right class.
			virtual void PackType(Packer& data) const;
			virtual void Pack(Packer& data, uint32 packFlags) const = 0;
			virtual void Unpack(Unpacker& data, uint32 unpackFlags) = 0;
			// Appends the shared objects the packed data refers to.
			virtual void GetLinkObjects(List<Object> *linkList) const;

			uint32 GetPackTypeSize(void) const;
			uint32 GetPackSize(uint32 packFlags) const;

			// Reads chunks until the terminator. A handler that returns false has its chunk skipped by
			// size; one that returns true has read the chunk. A header or chunk running past the end of
			// the data stops the list with the unpacker's error, which is returned.
			template <class T> static EngineResult UnpackChunkList(T *object, bool (T::*handler)(const ChunkHeader *, Unpacker&, uint32), Unpacker& data, uint32 flags)
			{
				return (data.ReadChunks([object, handler, &data, flags](const ChunkHeader *chunk) -> bool { return ((object->*handler)(chunk, data, flags)); }));
			}
	};

	// Reads a packable's data of a record of the given size that starts at the cursor, and moves to the record's
	// end. False when the reading failed or went past the record.
	KZ_EXPORT bool UnpackRecord(Packable *packable, uint32 recordSize, Unpacker& data, uint32 unpackFlags);

	// Stores the value at the cursor only when it was read whole, so that a chunk cut short keeps the old value.
	template <typename type> void ReadWhole(Unpacker& data, type *value)
	{
		type v;
		data >> v;
		if (data.GetResult() == kEngineOkay)
		{
			*value = v;
		}
	}
}
