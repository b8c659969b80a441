/*
 * Checks how Construct turns the type word at the head of packed data into an object: a
 * registration for that type comes first, then the application constructors in the order they were
 * appended, and null when none of them takes it. The building tests pack a type, read it through
 * an Unpacker, and tell from the gadget's type and the counters who answered. Registrations and
 * constructors sit in static containers, so entries left by one test would change the results of
 * the next. The last test takes the same path with entries made by a loaded module.
 */
#include "world/Object.h"

#include "Gadget.h"
#include "PackedWords.h"

#include "platform/PlatformLibrary.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Kz;
using KzTest::Gadget;
using KzTest::GadgetRegistration;
using KzTest::PackedWords;

namespace Kz
{
	KZ_DEFINE_REGISTRABLE(KzTest::Gadget, KzTest::GadgetRegistration)
	KZ_DEFINE_CONSTRUCTABLE(KzTest::Gadget, Unpacker&)
}

namespace
{
	typedef Registrable<Gadget, GadgetRegistration> GadgetFamily;

	// Application constructors that accept any type, counting how often they are asked.
	struct GadgetFactories : public ::testing::Test
	{
		// Static because First and Second are plain functions without a fixture to reach; the
		// fixture's constructor resets them for each test.
		static inline int32		firstAsked = 0;
		static inline int32		secondAsked = 0;
		// The type First turns down. At 0 it accepts every type that Build is given here.
		static inline uint32	declineType = 0;

		static Gadget *First(Unpacker& data, uint32)
		{
			firstAsked++;
			uint32 type = data.PeekType();
			// The top bit marks First's work: 'OTHR' is 0x4F544852 and comes out as 0xCF544852.
			// Null passes the request on to the next constructor.
			return ((type != declineType) ? new Gadget(type | 0x80000000) : nullptr);
		}

		static Gadget *Second(Unpacker& data, uint32)
		{
			secondAsked++;
			return (new Gadget(data.PeekType() | 0x40000000));
		}

		Constructor<Gadget>		first{&First};
		Constructor<Gadget>		second{&Second};

		GadgetFactories()
		{
			firstAsked = 0;
			secondAsked = 0;
			declineType = 0;
		}

		// Only peeking is allowed on the way to a gadget, whether or not one is built, because the
		// type must still be there for whoever reads the data next.
		static std::unique_ptr<Gadget> Build(uint32 type, bool foreign = false, PackedWords *keep = nullptr)
		{
			PackedWords local(foreign);
			PackedWords& words = (keep) ? *keep : local;
			words << type;
			Unpacker data = words.Read();
			std::unique_ptr<Gadget> gadget(Gadget::Construct(data, 0));
			EXPECT_EQ(words.Offset(data), 0U) << "the cursor stays on the type";
			return (gadget);
		}
	};
}

TEST_F(GadgetFactories, RegistrationBeatsApplicationConstructors)
{
	GadgetRegistration registration('PROP');
	GadgetFamily::constructorList.Append(&first);

	std::unique_ptr<Gadget> gadget = Build('PROP');
	ASSERT_NE(gadget, nullptr);
	EXPECT_EQ(gadget->gadgetType, 'PROP');
	EXPECT_EQ(firstAsked, 0);

	gadget = Build('OTHR');
	ASSERT_NE(gadget, nullptr);
	EXPECT_EQ(gadget->gadgetType, 'OTHR' | 0x80000000);
	EXPECT_EQ(firstAsked, 1);
}

TEST_F(GadgetFactories, FirstAcceptingConstructorWins)
{
	GadgetFamily::constructorList.Append(&first);
	GadgetFamily::constructorList.Append(&second);

	std::unique_ptr<Gadget> gadget = Build('ANY ');
	EXPECT_EQ(gadget->gadgetType, 'ANY ' | 0x80000000);
	EXPECT_EQ(secondAsked, 0);

	declineType = 'ANY ';
	gadget = Build('ANY ');
	// Bit 30 is already set in 'A' (0x41), so this equals plain 'ANY '; it still differs from
	// First's result, which has the top bit.
	EXPECT_EQ(gadget->gadgetType, 'ANY ' | 0x40000000);
	// Asked once per Build: it accepted the first time and declined the second.
	EXPECT_EQ(firstAsked, 2);
	EXPECT_EQ(secondAsked, 1);

	// Neither registered nor accepted.
	GadgetFamily::constructorList.Remove(&second);
	// First is still in the list but still declines this type.
	EXPECT_EQ(Build('ANY '), nullptr);
}

TEST_F(GadgetFactories, ByteSwappedTypeFindsItsRegistration)
{
	GadgetRegistration registration('SWAP');
	std::unique_ptr<Gadget> gadget = Build('SWAP', true);
	ASSERT_NE(gadget, nullptr);
	EXPECT_EQ(gadget->gadgetType, 'SWAP');

	// Too little data for a type: nothing is built and nobody is asked.
	GadgetFamily::constructorList.Append(&first);
	PackedWords words;
	words << (uint32) 'SWAP';
	Unpacker data = words.Read(20, 2);
	EXPECT_EQ(Gadget::Construct(data, 0), nullptr);
	EXPECT_EQ(firstAsked, 0);
}

TEST_F(GadgetFactories, FirstRegistrationOfATypeStaysInForce)
{
	struct Other : public GadgetRegistration
	{
		Other() : GadgetRegistration('DUPL')
		{
		}

		Gadget *Construct(void) const override
		{
			// Type 0 would give this registration away if Build ever used it.
			return (new Gadget(0));
		}
	};

	// Held by pointer so that it can be destroyed in mid-test while the duplicate lives on.
	auto original = std::make_unique<GadgetRegistration>('DUPL');
	Other second;
	EXPECT_EQ(GadgetFamily::FindRegistration('DUPL'), original.get());
	EXPECT_EQ(second.GetOwningMap(), nullptr);
	EXPECT_EQ(Build('DUPL')->gadgetType, 'DUPL');

	// Destroying the registration takes its type away; the constructors are asked again.
	original.reset();
	// The duplicate never entered the map, so it does not move up into the vacated type.
	EXPECT_EQ(GadgetFamily::FindRegistration('DUPL'), nullptr);
	EXPECT_EQ(Build('DUPL'), nullptr);
	GadgetFamily::constructorList.Append(&first);
	EXPECT_EQ(Build('DUPL')->gadgetType, 'DUPL' | 0x80000000);
}

TEST_F(GadgetFactories, LookupComparesTypesUnsigned)
{
	// Types on both sides of 0x80000000. In signed order 0 would follow 0xFFFFFFFF, and the walk
	// below would fail there.
	const uint32 kTypes[] = {0x80000000, 'A   ', 0xFFFFFFFF, 1, 0x7FFFFFFF, 'zzzz', 0xC0000001, 0};
	// Pointers keep each registration at its address while the vector grows.
	std::vector<std::unique_ptr<GadgetRegistration>> registrations;
	for (uint32 type : kTypes)
	{
		registrations.push_back(std::make_unique<GadgetRegistration>(type));
	}

	uint32 previous = 0;
	for (const GadgetRegistration *r = GadgetFamily::GetFirstRegistration(); r; r = r->Next())
	{
		EXPECT_GE(r->GetType(), previous);
		previous = r->GetType();
	}

	for (uint32 type : kTypes)
	{
		EXPECT_EQ(GadgetFamily::FindRegistration(type)->GetType(), type);
	}

	// Lies between two registered types, 0x80000000 and 0xC0000001, so a near match must not
	// count.
	EXPECT_EQ(GadgetFamily::FindRegistration(0x80000001), nullptr);
}

TEST(RegistrationTest, ModuleRegistersInTheProgramsMapAndList)
{
	void *module = Platform::LoadModule(nullptr, "RegistrationModule");
	ASSERT_NE(module, nullptr) << Platform::GetModuleError();

	auto start = reinterpret_cast<void (*)(void)>(Platform::GetModuleSymbol(module, "StartRegistrations"));
	auto stop = reinterpret_cast<void (*)(void)>(Platform::GetModuleSymbol(module, "StopRegistrations"));
	auto map = reinterpret_cast<const void *(*)(void)>(Platform::GetModuleSymbol(module, "GetGadgetMap"));
	ASSERT_TRUE(start && stop && map);

	// With separate maps, whatever the module registers would be invisible to Construct here.
	EXPECT_EQ(map(), &GadgetFamily::registrationMap) << "the module has a map of its own";
	start();

	PackedWords gadgetWords;
	gadgetWords << (uint32) 'MODG';
	Unpacker gadgetData = gadgetWords.Read();
	std::unique_ptr<Gadget> gadget(Gadget::Construct(gadgetData, 0));
	ASSERT_NE(gadget, nullptr);
	EXPECT_EQ(gadget->gadgetType, 'MODG');
	gadget.reset();

	PackedWords objectWords;
	objectWords << (uint32) 'MODO';
	Unpacker objectData = objectWords.Read();
	Object *object = Object::Construct(objectData, 0);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->GetObjectType(), 'MODO');
	object->Release();

	// Must come before FreeModule, or the map and list would keep entries whose code is unloaded.
	stop();
	Unpacker again = gadgetWords.Read();
	EXPECT_EQ(Gadget::Construct(again, 0), nullptr);
	EXPECT_TRUE(Constructable<Object>::constructorList.Empty());

	Platform::FreeModule(module);
}
