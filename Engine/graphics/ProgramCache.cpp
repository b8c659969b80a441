/*
 * Vertex and fragment programs are made on demand here and shared through one hash table per
 * program type. AllocateProgram copies the key behind the object's own memory, where GetKey finds
 * it again for the insertion, so the caller's key may be temporary. CreateCache has to run before
 * a lookup or an insertion, since neither tests the table pointer. The text of keyed programs
 * passes through the shared Render::programText, so nothing may write there between building a
 * text and making the program from it.
 */
#include "graphics/ProgramCache.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace Kz;

namespace
{
	enum
	{
		kProgramCacheBucketCount	= 16,
		kProgramCacheLoadFactor		= 16
	};

	const uint32 kEmptyProgramKey[1] = {0};

	template <class ProgramType> class ProgramTable : public HashTable<ProgramType>, public MainMemory
	{
		public:

			ProgramTable() : HashTable<ProgramType>(kProgramCacheBucketCount, kProgramCacheLoadFactor)
			{
			}
	};

	// The caches are made once per graphics start-up; without memory for them the engine cannot go on.
	template <class ProgramType> HashTable<ProgramType> *NewProgramTable(void)
	{
		HashTable<ProgramType> *table = new ProgramTable<ProgramType>;
		if (!table)
		{
			fprintf(stderr, "Program cache: out of memory\n");
			abort();
		}

		return (table);
	}

	const char kVertexProgramHeader[] = "!!ARBvp1.0\nTEMP temp;\n";
	const char kVertexProgramEnd[] = "END";

	bool AppendText(int32 *length, const char *text)
	{
		int32 count = (int32) strlen(text);
		// One byte stays free for the terminator that BuildProgramText writes: with 10 bytes left,
		// 9 characters fit and 10 are refused. A refused text leaves both the length and the
		// buffer as they were.
		if (count > Render::kProgramTextSize - 1 - *length)
		{
			return (false);
		}

		MemoryMgr::CopyMemory(text, Render::programText + *length, count);
		*length += count;
		return (true);
	}
}

uint32 ProgramKey::Hash(void) const
{
	uint32 hash = 0;
	uint32 count = keyWords[0];
	for (uint32 a = 1; a <= count; a++)
	{
		// The rotation after each addition makes the order of the words count: 1 then 2 gives 32,
		// 34 and at last 1088, while 2 then 1 gives 64, 65 and at last 2080.
		hash += keyWords[a];
		hash = (hash << 5) | (hash >> 27);
	}

	return (hash);
}

bool ProgramKey::operator ==(const ProgramKey& key) const
{
	uint32 count = keyWords[0];
	if (key.keyWords[0] != count)
	{
		return (false);
	}

	for (uint32 a = 1; a <= count; a++)
	{
		if (keyWords[a] != key.keyWords[a])
		{
			return (false);
		}
	}

	return (true);
}

template <class ProgramType> HashTable<ProgramType> *CachedProgram<ProgramType>::programCache = nullptr;

// One block holds the program and, right after it, its key.
template <class ProgramType> void *CachedProgram<ProgramType>::AllocateProgram(const uint32 *key)
{
	machine_size keySize = (machine_size) (key[0] + 1) * sizeof(uint32);
	char *block = static_cast<char *>(MemoryMgr::mainHeap.Allocate(sizeof(ProgramType) + keySize));
	if (block)
	{
		MemoryMgr::CopyMemory(key, block + sizeof(ProgramType), keySize);
	}

	return (block);
}

// The constructor sets the count to 1 for the cache, and the caller's reference makes it 2. When
// the caller releases its own, the program stays in the table for a later Find.
template <class ProgramType> ProgramType *CachedProgram<ProgramType>::Insert(ProgramType *program)
{
	programCache->Insert(program, program->GetKey().Hash());
	program->AddReference();
	return (program);
}

template <class ProgramType> int32 CachedProgram<ProgramType>::Release(void)
{
	// The count is kept in a local because the object, and the member with it, is gone after the
	// delete.
	int32 count = --referenceCount;
	if (count == 0)
	{
		delete static_cast<ProgramType *>(this);
	}

	return (count);
}

template <class ProgramType> ProgramType *CachedProgram<ProgramType>::Find(const uint32 *key)
{
	ProgramKey programKey{key};
	ProgramType *program = programCache->Find(programKey, programKey.Hash());
	if (program)
	{
		program->AddReference();
	}

	return (program);
}

// Takes the next program before releasing one: a release may unlink and free it.
template <class ProgramType> void CachedProgram<ProgramType>::PurgeUnused(void)
{
	// Lets a purge run before CreateCache or after DeleteCache, which leaves the pointer null.
	if (!programCache)
	{
		return;
	}

	int32 bucketCount = programCache->GetBucketCount();
	for (int32 bucket = 0; bucket < bucketCount; bucket++)
	{
		ProgramType *program = programCache->GetFirstBucketElement((uint32) bucket);
		while (program)
		{
			ProgramType *next = program->Next();
			if (program->GetReferenceCount() == 1)
			{
				program->Release();
			}

			program = next;
		}
	}
}

template <class ProgramType> void CachedProgram<ProgramType>::CreateCache(void)
{
	programCache = NewProgramTable<ProgramType>();
}

template <class ProgramType> void CachedProgram<ProgramType>::DeleteCache(void)
{
	delete programCache;
	programCache = nullptr;
}

// The member templates are defined in this source file, so other source files can link to them
// only through these instantiations.
template class Kz::CachedProgram<FragmentProgram>;
template class Kz::CachedProgram<VertexProgram>;

FragmentProgram::FragmentProgram(const char *text, int32 length, bool assembly)
{
	programObject.Construct(assembly);
	programRefused = !programObject.SetProgramString(text, length);
}

FragmentProgram::~FragmentProgram()
{
	programObject.Destruct();
}

// With only the cache's reference.
FragmentProgram *FragmentProgram::Create(const uint32 *key, const char *text, int32 length, bool assembly)
{
	void *block = AllocateProgram(key);
	if (!block)
	{
		return (nullptr);
	}

	FragmentProgram *program = new(block) FragmentProgram(text, length, assembly);
	programCache->Insert(program, program->GetKey().Hash());
	return (program);
}

FragmentProgram *FragmentProgram::New(const uint32 *key, int32 textLength, bool assembly)
{
	int32 length = (textLength < Render::kProgramTextSize) ? textLength : Render::kProgramTextSize;
	FragmentProgram *program = Create(key, Render::programText, length, assembly);
	if (program)
	{
		program->AddReference();
	}

	return (program);
}

FragmentProgram *FragmentProgram::New(const char *text)
{
	return (Create(kEmptyProgramKey, text, (int32) strlen(text), true));
}

VertexProgram::VertexProgram(int32 length)
{
	programObject.Construct();
	programRefused = !programObject.SetProgramString(length);
}

VertexProgram::~VertexProgram()
{
	programObject.Destruct();
}

VertexProgram *VertexProgram::New(const uint32 *key, int32 textLength)
{
	void *block = AllocateProgram(key);
	if (!block)
	{
		return (nullptr);
	}

	return (Insert(new(block) VertexProgram(textLength)));
}

int32 VertexProgram::BuildProgramText(int32 snippetCount, const VertexSnippet *const *snippets)
{
	int32 length = 0;
	bool fits = AppendText(&length, kVertexProgramHeader);
	for (int32 a = 0; (fits) && (a < snippetCount); a++)
	{
		fits = AppendText(&length, snippets[a]->text);
	}

	if ((!fits) || (!AppendText(&length, kVertexProgramEnd)))
	{
		return (-1);
	}

	Render::programText[length] = 0;
	return (length);
}

// The count word of the key is also the number of snippets read from the array. Found or newly
// made, the program costs the caller one Release. A program the driver refused is returned as
// well, so a non-null result still needs a look at Refused before drawing.
VertexProgram *VertexProgram::Get(const uint32 *key, const VertexSnippet *const *snippets)
{
	VertexProgram *program = Find(key);
	if (program)
	{
		return (program);
	}

	int32 length = BuildProgramText((int32) key[0], snippets);
	if (length < 0)
	{
		return (nullptr);
	}

	return (New(key, length));
}
