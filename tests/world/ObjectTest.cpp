/*
 * Pins down the lifetime of reference-counted objects and the way a packed type word becomes an
 * object. Object::Construct offers the reader to the constructors in a shared list, in order,
 * until one returns an object, and gives null when none does; the cursor is left on the type
 * either way. The fixture's callbacks count their calls, and each test appends the constructors it
 * wants asked.
 */
#include "world/Object.h"
#include "world/Registration.h"

#include "PackedWords.h"

#include <gtest/gtest.h>

using namespace Kz;
using KzTest::PackedWords;

namespace
{
	class TestObject : public Object
	{
		public:

			// Points to a flag of the caller's, which must outlive the object, or is null when
			// nobody needs to know of the destruction.
			bool	*destroyed;

			explicit TestObject(uint32 type, bool *flag = nullptr) : Object(type)
			{
				destroyed = flag;
			}

			~TestObject() override
			{
				if (destroyed)
				{
					*destroyed = true;
				}
			}
	};

	// Installs callbacks for the test's lifetime; each records the type it saw at the cursor and whether
	// the cursor stayed there.
	struct ObjectFactories : public ::testing::Test
	{
		// Static because the callbacks are plain functions with no fixture to reach.
		static inline int32		askedCount = 0;
		static inline uint32	typeSeen = 0;

		static Object *BuildMesh(Unpacker& data, uint32)
		{
			askedCount++;
			typeSeen = data.PeekType();
			// Null is how a constructor declines, which lets the next one in the list be asked.
			return ((typeSeen == 'MESH') ? new TestObject('MESH') : nullptr);
		}

		static Object *BuildAnything(Unpacker& data, uint32)
		{
			askedCount++;
			return (new TestObject(data.PeekType()));
		}

		Constructor<Object>		meshConstructor{&BuildMesh};
		Constructor<Object>		anyConstructor{&BuildAnything};

		ObjectFactories()
		{
			// The statics outlive each fixture, so counts from an earlier test would otherwise
			// carry over.
			askedCount = 0;
			typeSeen = 0;
		}
	};
}

TEST(ObjectTest, ReleaseDestroysOnTheLastReference)
{
	bool destroyed = false;
	TestObject *object = new TestObject('MATL', &destroyed);
	EXPECT_EQ(object->GetReferenceCount(), 1);
	EXPECT_EQ(object->AddReference(), 2);

	EXPECT_EQ(object->Release(), 1);
	EXPECT_FALSE(destroyed);
	EXPECT_EQ(object->Release(), 0);
	EXPECT_TRUE(destroyed);
}

TEST(ObjectTest, NewObjectDefaultsAndTypePacking)
{
	TestObject object('GEOM');
	EXPECT_EQ(object.GetObjectType(), 'GEOM');
	EXPECT_EQ(object.GetObjectIndex(), -1);
	EXPECT_FALSE(object.GetModifiedFlag());
	EXPECT_EQ(object.Replicate(), nullptr);

	// The sevens are a marker: a plain object reports no size components and must leave the
	// caller's array untouched.
	float size[4] = {7.0F, 7.0F, 7.0F, 7.0F};
	EXPECT_EQ(object.GetObjectSize(size), 0);
	object.SetObjectSize(size);
	EXPECT_EQ(size[0], 7.0F);

	EXPECT_EQ(object.GetPackTypeSize(), 4U);
	EXPECT_EQ(object.GetPackSize(0), 0U);

	uint32 word = 0;
	Packer packer(&word, 4);
	object.PackType(packer);
	EXPECT_EQ(word, 'GEOM');
}

TEST(ObjectTest, ObjectStandsInOneListAtATime)
{
	List<Object> first;
	List<Object> second;
	TestObject *object = new TestObject('MATL');

	first.Append(object);
	// Appending to the second list also takes the object out of the first.
	second.Append(object);
	EXPECT_TRUE(first.Empty());
	EXPECT_EQ(second.First(), object);

	// The lists hold no reference of their own, so this drops the last one, and the dying object
	// unlinks itself from the list.
	object->Release();
	EXPECT_TRUE(second.Empty());
}

TEST_F(ObjectFactories, UnknownTypeGivesNullWithTheCursorOnTheType)
{
	PackedWords words;
	words << (uint32) 'ZZZZ' << (uint32) 0;
	Unpacker data = words.Read();

	EXPECT_EQ(Object::Construct(data, 0), nullptr);
	EXPECT_EQ(words.Offset(data), 0U);
	// An unknown type is not an error in the data, so the reader's result stays okay.
	EXPECT_EQ(data.GetResult(), kEngineOkay);

	Constructable<Object>::constructorList.Append(&meshConstructor);
	EXPECT_EQ(Object::Construct(data, 0), nullptr);
	EXPECT_EQ(askedCount, 1);
	EXPECT_EQ(words.Offset(data), 0U);
}

TEST_F(ObjectFactories, ConstructorsAreAskedInOrderInEitherByteOrder)
{
	Constructable<Object>::constructorList.Append(&meshConstructor);
	Constructable<Object>::constructorList.Append(&anyConstructor);

	for (bool foreign : {false, true})
	{
		// Both passes share the counter, so it restarts for each byte order.
		askedCount = 0;
		PackedWords words(foreign);
		words << (uint32) 'MESH';
		Unpacker data = words.Read();

		Object *object = Object::Construct(data, 0);
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(object->GetObjectType(), 'MESH');
		EXPECT_EQ(askedCount, 1) << "the second constructor is asked only when the first refuses";
		EXPECT_EQ(words.Offset(data), 0U);
		object->Release();
	}

	askedCount = 0;
	PackedWords words;
	words << (uint32) 'LEAF';
	Unpacker data = words.Read();
	Object *object = Object::Construct(data, 0);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->GetObjectType(), 'LEAF');
	// The mesh constructor declines 'LEAF' and the second accepts it, hence two calls.
	EXPECT_EQ(askedCount, 2);
	object->Release();
}

TEST_F(ObjectFactories, TruncatedTypeAsksNoConstructor)
{
	Constructable<Object>::constructorList.Append(&anyConstructor);

	PackedWords words;
	words << (uint32) 'MESH';
	Unpacker data = words.Read(20, 3);

	// The listed constructor accepts whatever type it is shown, so a null result with no calls
	// proves that the short type was caught before the list was consulted.
	EXPECT_EQ(Object::Construct(data, 0), nullptr);
	EXPECT_EQ(askedCount, 0);
	EXPECT_EQ(data.GetResult(), kPackDataTruncated);
}

TEST_F(ObjectFactories, RemovedConstructorIsNoLongerAsked)
{
	{
		// Leaving the block destroys the constructor, which must take itself off the list;
		// otherwise Construct would follow a pointer to a dead object.
		Constructor<Object> scoped(&BuildAnything);
		Constructable<Object>::constructorList.Append(&scoped);
	}

	PackedWords words;
	words << (uint32) 'MESH';
	Unpacker data = words.Read();
	EXPECT_EQ(Object::Construct(data, 0), nullptr);
	EXPECT_EQ(askedCount, 0);
}
