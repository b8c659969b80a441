#pragma once

#include "core/Heap.h"
#include "graphics/Render.h"
#include "world/Link.h"

// Generated GPU programs are kept once per distinct key: fragment programs by the signature of their
// process graph, vertex programs by the list of their snippet codes. A key is an array of 32-bit words
// whose first word counts the words that follow. The caches hold one reference to each program;
// PurgeUnused drops the programs nobody else holds.

namespace Kz
{
	struct ProgramKey
	{
		const uint32	*keyWords;

		// Over the words after the count; an empty key hashes to 0.
		uint32 Hash(void) const;

		// The count word and the words that follow.
		uint32 GetWordCount(void) const
		{
			return (keyWords[0] + 1);
		}

		bool operator ==(const ProgramKey& key) const;
	};

	// A piece of an ARB vertex program, named by a four-character code.
	struct VertexSnippet
	{
		uint32			signature;
		const char		*text;
	};

	// What both caches share: the reference count, the place in the cache's table, the links of holders
	// and the key, stored right after the program in the same block.
	template <class ProgramType> class CachedProgram : public HashTableElement<ProgramType>, public LinkTarget, public HeapMemory
	{
		private:

			int32		referenceCount;

		protected:

			static HashTable<ProgramType>	*programCache;

			CachedProgram()
			{
				referenceCount = 1;
			}

			// The block for a program of the key; null without memory.
			static void *AllocateProgram(const uint32 *key);

			// Adds a new program to the cache with the caller's reference besides the cache's.
			static ProgramType *Insert(ProgramType *program);

		public:

			ProgramKey GetKey(void) const
			{
				return (ProgramKey{reinterpret_cast<const uint32 *>(static_cast<const ProgramType *>(this) + 1)});
			}

			int32 GetReferenceCount(void) const
			{
				return (referenceCount);
			}

			int32 AddReference(void)
			{
				return (++referenceCount);
			}

			// The last reference deletes the GL program and the block; links to it read null then.
			int32 Release(void);

			// The cached program of that key with one more reference, or null.
			static ProgramType *Find(const uint32 *key);

			// Releases the programs that only the cache holds.
			static void PurgeUnused(void);

			static void CreateCache(void);

			// Deletes every program, held or not: all holders must be gone.
			static void DeleteCache(void);
	};

	class FragmentProgram : public CachedProgram<FragmentProgram>
	{
		friend class CachedProgram<FragmentProgram>;

		private:

			Render::FragmentProgramObject	programObject;
			bool							programRefused;

			// Made in a block that already holds the key.
			FragmentProgram(const char *text, int32 length, bool assembly);
			~FragmentProgram() override;

			static FragmentProgram *Create(const uint32 *key, const char *text, int32 length, bool assembly);

		public:

			const Render::FragmentProgramObject *GetProgramObject(void) const
			{
				return (&programObject);
			}

			Render::FragmentProgramObject *GetProgramObject(void)
			{
				return (&programObject);
			}

			// The driver would not take the text. The program stays cached under its key, so that the same
			// text is not offered again; its holders draw with something else.
			bool Refused(void) const
			{
				return (programRefused);
			}

			// Made from the first textLength characters of the shared program text, as an ARB program when
			// assembly is set and as GLSL otherwise; returned with the cache's and the caller's reference.
			// Null only when there is no memory for it.
			static FragmentProgram *New(const uint32 *key, int32 textLength, bool assembly);

			// An ARB program of a literal text under the empty key. Only the cache holds it, so the next
			// purge frees it; holders keep it through a link, which that purge clears.
			static FragmentProgram *New(const char *text);
	};

	class VertexProgram : public CachedProgram<VertexProgram>
	{
		friend class CachedProgram<VertexProgram>;

		private:

			Render::VertexProgramObject		programObject;
			bool							programRefused;

			explicit VertexProgram(int32 length);
			~VertexProgram() override;

		public:

			const Render::VertexProgramObject *GetProgramObject(void) const
			{
				return (&programObject);
			}

			bool Refused(void) const
			{
				return (programRefused);
			}

			// Made from the first textLength characters of the shared program text; two references.
			static VertexProgram *New(const uint32 *key, int32 textLength);

			// The program of the snippets, one for each code of the key and in its order, made when it is not
			// cached yet; returned with one more reference. Null when the text would not fit the shared
			// program text or there is no memory.
			static VertexProgram *Get(const uint32 *key, const VertexSnippet *const *snippets);

			// Writes the program text of the snippets into the shared program text and returns its length,
			// or -1 when it does not fit.
			static int32 BuildProgramText(int32 snippetCount, const VertexSnippet *const *snippets);
	};
}
