#include "graphics/ProgramCache.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace Kz;

HashTable<FragmentProgram> *FragmentProgram::programCache = nullptr;
HashTable<VertexProgram> *VertexProgram::programCache = nullptr;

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

	// One block holds the program and, after it, its key.
	template <class ProgramType> void *AllocateProgram(const uint32 *key)
	{
		machine_size keySize = (machine_size) (key[0] + 1) * sizeof(uint32);
		return (MemoryMgr::mainHeap.Allocate(sizeof(ProgramType) + keySize));
	}

	template <class ProgramType> ProgramType *FindProgram(const HashTable<ProgramType> *cache, const uint32 *key)
	{
		ProgramKey programKey{key};
		ProgramType *program = cache->Find(programKey, programKey.Hash());
		if (program)
		{
			program->AddReference();
		}

		return (program);
	}

	// Takes the next program before releasing one: a release may unlink and free it.
	template <class ProgramType> void PurgePrograms(const HashTable<ProgramType> *cache)
	{
		int32 bucketCount = cache->GetBucketCount();
		for (int32 bucket = 0; bucket < bucketCount; bucket++)
		{
			ProgramType *program = cache->GetFirstBucketElement((uint32) bucket);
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

	bool AppendText(int32 *length, const char *text)
	{
		int32 count = (int32) strlen(text);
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

FragmentProgram::FragmentProgram(const uint32 *key, const char *text, int32 length, bool assembly)
{
	referenceCount = 1;
	MemoryMgr::CopyMemory(key, GetKeyStorage(), (machine_size) (key[0] + 1) * sizeof(uint32));
	programObject.Construct(assembly);
	programObject.SetProgramString(text, length);
}

FragmentProgram::~FragmentProgram()
{
	programObject.Destruct();
}

int32 FragmentProgram::Release(void)
{
	int32 count = --referenceCount;
	if (count == 0)
	{
		delete this;
	}

	return (count);
}

FragmentProgram *FragmentProgram::Create(const uint32 *key, const char *text, int32 length, bool assembly)
{
	void *block = AllocateProgram<FragmentProgram>(key);
	if (!block)
	{
		return (nullptr);
	}

	FragmentProgram *program = new(block) FragmentProgram(key, text, length, assembly);
	programCache->Insert(program, program->GetKey().Hash());
	return (program);
}

FragmentProgram *FragmentProgram::Find(const uint32 *key)
{
	return (FindProgram(programCache, key));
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

void FragmentProgram::PurgeUnused(void)
{
	PurgePrograms(programCache);
}

void FragmentProgram::CreateCache(void)
{
	programCache = NewProgramTable<FragmentProgram>();
}

void FragmentProgram::DeleteCache(void)
{
	delete programCache;
	programCache = nullptr;
}

VertexProgram::VertexProgram(const uint32 *key, int32 length)
{
	referenceCount = 1;
	MemoryMgr::CopyMemory(key, GetKeyStorage(), (machine_size) (key[0] + 1) * sizeof(uint32));
	programObject.Construct();
	programObject.SetProgramString(length);
}

VertexProgram::~VertexProgram()
{
	programObject.Destruct();
}

int32 VertexProgram::Release(void)
{
	int32 count = --referenceCount;
	if (count == 0)
	{
		delete this;
	}

	return (count);
}

VertexProgram *VertexProgram::Find(const uint32 *key)
{
	return (FindProgram(programCache, key));
}

VertexProgram *VertexProgram::New(const uint32 *key, int32 textLength)
{
	void *block = AllocateProgram<VertexProgram>(key);
	if (!block)
	{
		return (nullptr);
	}

	VertexProgram *program = new(block) VertexProgram(key, textLength);
	programCache->Insert(program, program->GetKey().Hash());
	program->AddReference();
	return (program);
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

void VertexProgram::PurgeUnused(void)
{
	PurgePrograms(programCache);
}

void VertexProgram::CreateCache(void)
{
	programCache = NewProgramTable<VertexProgram>();
}

void VertexProgram::DeleteCache(void)
{
	delete programCache;
	programCache = nullptr;
}
