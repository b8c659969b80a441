/*
 * Runs sound sources in a small world of zones and portals and checks what the listener would
 * hear. The fixture replaces the clock with a counter, writes two short sounds to disk and drives
 * the mixer by hand, so that the outcome depends on neither real time nor a sound device. A test
 * adds its sources to the tree, calls StartWorld, which hands the tree to the world, and then
 * steps through Frame. Many tests turn on the difference between a source that is playing, whose
 * time runs, and one that is started, which has a sound in the mixer because it is heard.
 */
#include "PackedTree.h"
#include "WaveWriter.h"
#include "controllers/Controller.h"
#include "controllers/ControllerMessages.h"
#include "core/TimeMgr.h"
#include "devices/SoundMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "interface/Setting.h"
#include "support/DataFolderTest.h"
#include "support/ObjectPointer.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/NodeTree.h"
#include "world/Portal.h"
#include "world/Source.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/ZoneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace Kz;
using KzTest::ObjectPointer;

namespace
{
	// The fake clock. SetUp registers it at 1000000 counts a second, so one count is a
	// microsecond, and time stands still unless Frame adds to it.
	inline uint64 sourceTestCounter = 0;

	uint64 SourceTestCounter(void)
	{
		return (sourceTestCounter);
	}

	// A node transform whose z axis looks along forward, with x to its right and y down, as a camera has it.
	Transform4D Facing(const Vector3D& forward, const Point3D& position)
	{
		// For a forward of (1, 0, 0) the first cross product gives x = (0, -1, 0), the right-hand
		// side, and the second gives y = (0, 0, -1), which is down. The forward must not be
		// vertical: the cross product would be zero and could not be normalized.
		Vector3D z = Normalize(forward);
		Vector3D x = Normalize(Cross(Vector3D(0.0F, 0.0F, -1.0F), z));
		return (Transform4D(x, Cross(z, x), z, position));
	}

	// Notes how often a source completed and on which thread. Its address is handed to the source
	// as the cookie, so a record has to outlive the frames in which its source can complete.
	struct CompletionRecord
	{
		int					calls = 0;
		std::thread::id		thread;

		static void Record(Source *, void *cookie)
		{
			CompletionRecord *record = static_cast<CompletionRecord *>(cookie);
			record->calls++;
			record->thread = std::this_thread::get_id();
		}
	};

	std::vector<uint8> PackedData(const Packable *packable)
	{
		// Pack writes into a buffer of exactly the size that GetPackSize announces, so the two
		// have to agree for the same flags.
		std::vector<uint8> buffer(packable->GetPackSize(0));
		Packer packer(buffer.data(), (uint32) buffer.size());
		packable->Pack(packer, 0);
		return (buffer);
	}

	// The chunk types of packed data in order, the terminators as 0.
	std::vector<uint32> ChunkTypes(const std::vector<uint8>& buffer)
	{
		std::vector<uint32> types;
		// Each step skips an 8-byte header and the size it states. Lists are therefore shown flat,
		// one after another, and a terminator, being a bare header, moves the offset by 8.
		for (size_t offset = 0; offset + 8 <= buffer.size();)
		{
			ChunkHeader header;
			// The header is copied out because the byte buffer promises no alignment for it.
			memcpy(&header, &buffer[offset], 8);
			types.push_back(header.chunkType);
			offset += 8 + header.chunkSize;
		}

		return (types);
	}

	// Returns the first setting with the identifier, or null if there is none or the flags
	// withhold it. The caller owns the result; the settings passed over are deleted on the way.
	template <class type> Setting *FindSetting(const type *object, Type identifier, uint32 flags = 0)
	{
		for (int32 index = 0; index < object->GetCategorySettingCount(kObjectSource); index++)
		{
			Setting *setting = object->GetCategorySetting(kObjectSource, index, flags);
			if ((setting) && (setting->GetSettingIdentifier() == identifier))
			{
				return (setting);
			}

			delete setting;
		}

		return (nullptr);
	}

	// A hall (x 0 to 10) and a room beside it (x 10 to 20), joined by a door in each direction, a closet that
	// no portal reaches, and a camera in the hall looking along +x. Sounds live in "Data/Test/Snd".
	class SourceTest : public KzTest::DataFolderTest
	{
		protected:

			std::unique_ptr<World>	world;
			// The test owns the tree until StartWorld gives it to the world. The other node
			// pointers point into the tree and own nothing.
			InfiniteZone			*root = nullptr;
			BoxZone					*hall = nullptr;
			BoxZone					*room = nullptr;
			BoxZone					*closet = nullptr;
			FrustumCamera			*camera = nullptr;
			// Room for one stereo block, two samples to a frame, which MixBlock fills anew in each
			// Frame.
			std::vector<int16>		output = std::vector<int16>(kSoundBlockFrames * 2);

			void SetUp(void) override
			{
				// A failed ASSERT in a helper leaves only the helper, so the wrapper is what ends
				// SetUp as well.
				ASSERT_NO_FATAL_FAILURE(StartData("source", {"Snd"}));
				// At 44100 Hz the bell lasts one second and the tick 100 ms. The tests on play
				// time and resuming count on these lengths.
				WriteSound("bell", 44100);
				WriteSound("tick", 4410);

				// The counter is set and registered before the time manager starts, so that it
				// reads the fake clock from the beginning.
				sourceTestCounter = 1000000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&SourceTestCounter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				*Manager<SoundMgr>::GetManagerGlobal() = Manager<SoundMgr>::GetManagerObject();
				// The manager's global pointer is set by hand and just the mixer is constructed,
				// so the blocks are mixed where Frame asks for them, on the test's thread.
				ASSERT_TRUE(TheSoundMgr->ConstructMixer());
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				BuildRooms();
			}

			void TearDown(void) override
			{
				// A world owns the tree it was given.
				if (!world)
				{
					delete root;
				}

				// The world goes first and takes the sources and their sounds with it while the
				// managers they use still exist. The cached sound resources are flushed after the
				// mixer is gone and before the base class ends the test's data folder.
				world.reset();
				WorldMgr::Delete();
				TheSoundMgr->DestructMixer();
				TheResourceMgr->FlushCache(&SoundResource::descriptor);
				*Manager<SoundMgr>::GetManagerGlobal() = nullptr;
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				DataFolderTest::TearDown();
			}

			// A mono sound of the frames at 44100 Hz.
			static void WriteSound(const char *name, int32 frames)
			{
				std::vector<int16> samples((size_t) frames);
				for (int32 i = 0; i < frames; i++)
				{
					// A step of 0.05 radians a sample is a tone of about 351 Hz. The peak of 8000
					// stays well inside the 16-bit range.
					samples[(size_t) i] = (int16) (8000.0 * std::sin(i * 0.05));
				}

				KzTools::Bytes bytes = KzTools::WritePcmWave(1, 44100, samples);
				std::ofstream stream(std::string("Data/Test/Snd/") + name + ".wav", std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize) bytes.size());
			}

			static DirectPortal *Door(const Vector3D& facing, const Point3D& position, Zone *target)
			{
				// The polygon starts at the given position and extends 2 along the transform's x
				// axis and 3 along its y axis, which Facing points downwards. The position is thus
				// an upper corner, not the centre.
				DirectPortal *door = new DirectPortal(Vector2D(2.0F, 3.0F));
				door->SetNodeTransform(Facing(facing, position));
				door->SetConnectedZone(target);
				return (door);
			}

			void BuildRooms(void)
			{
				root = KzTest::NewRootZone();

				hall = new BoxZone(Vector3D(10.0F, 10.0F, 4.0F));
				room = new BoxZone(Vector3D(10.0F, 10.0F, 4.0F));
				room->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
				// The closet takes up x -10 to -6 and y 0 to 4, so a camera at (-8, 2, 2) stands
				// inside it.
				closet = new BoxZone(Vector3D(4.0F, 4.0F, 4.0F));
				closet->SetNodePosition(Point3D(-10.0F, 0.0F, 0.0F));
				root->AppendSubnode(hall);
				root->AppendSubnode(room);
				root->AppendSubnode(closet);

				// Each door's polygon spans y 4 to 6 and z 3 down to 0 at x = 10; its front faces its own zone.
				hall->AppendSubnode(Door(Vector3D(-1.0F, 0.0F, 0.0F), Point3D(10.0F, 4.0F, 3.0F), room));
				// The position is in the room's space: (0, 6, 3) is (10, 6, 3) in the world.
				// Facing +x turns the polygon's x axis towards -y, so it runs from y = 6 to 4 and
				// covers the same opening as the hall's door.
				room->AppendSubnode(Door(Vector3D(1.0F, 0.0F, 0.0F), Point3D(0.0F, 6.0F, 3.0F), hall));

				camera = new FrustumCamera(2.0F, 0.75F);
				camera->SetNodeTransform(Facing(Vector3D(1.0F, 0.0F, 0.0F), Point3D(2.0F, 5.0F, 1.5F)));
				hall->AppendSubnode(camera);
			}

			void StartWorld(void)
			{
				// From here on the world owns the tree, and TearDown must not delete the root
				// itself. Nodes added later miss this Preprocess, so the tests that add some call
				// it on them directly.
				world = std::make_unique<World>(root);
				ASSERT_EQ(world->Preprocess(), kEngineOkay);
				world->SetCamera(camera);
				world->Update();
			}

			// A frame of the engine: the clock, the world's motion and update, the sound pass of its render,
			// the mixer's block and the sound task.
			void Frame(int32 ms = 16)
			{
				// A millisecond is 1000 counts. The mixer does not follow this clock: it advances
				// by one block in each call, whatever ms is, so a started sound and an unheard
				// source's play time run at different rates.
				sourceTestCounter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
				world->Move();
				world->Update();
				// The listener's zone is looked up after Update, because it comes from the
				// camera's world position, which a moved camera has only then. MixBlock follows so
				// that it mixes this frame's gains, and SoundTask last, to deal with sounds that
				// ended in the block.
				world->UpdateListener(world->FindZone(camera->GetWorldPosition(), true));
				TheSoundMgr->MixBlock(output.data());
				TheSoundMgr->SoundTask();
			}

			// The position is in the space of the node's parent. The camera stays the hall's child
			// even when it is moved into another zone, and since the hall sits at the origin its
			// position equals the world position.
			void MoveNode(Node *node, const Point3D& position)
			{
				node->SetNodePosition(position);
				node->Invalidate();
			}

			static float TargetGain(const Source *source)
			{
				// Reads the gain the mixer is heading for, so the tests need not wait for it to
				// get there. A source without a sound gives -1, which cannot be confused with a
				// silent 0.
				const Sound *sound = source->GetSound();
				return ((sound) ? sound->GetMixerVoice().targetLeft : -1.0F);
			}
	};
}

TEST_F(SourceTest, ObjectsPackEachLevelAsAListOfItsOwn)
{
	// An omni object without names still packs its base list before its own.
	OmniSourceObject omni(nullptr, 2.0F);
	const std::vector<uint32> omniChunks = {'DATA', 'GRUP', 0, 'RANG', 'REFL', 0};
	EXPECT_EQ(ChunkTypes(PackedData(&omni)), omniChunks);
	EXPECT_EQ(omni.GetSourceFlags(), 0x74U);

	DirectedSourceObject directed("Snd/bell", 3.0F, 1.0F);
	directed.SetSoundGroup('MUSC');
	directed.SetConeOuterVolume(0.25F);
	directed.AddSound("Snd/tick");
	// One list for each level, base first: the source's own, the omni level's and the directed
	// level's, each closed by a 0. This lets a reader of one level stop at its own terminator.
	const std::vector<uint32> directedChunks = {'DATA', 'GRUP', 'SOND', 'SOND', 0, 'RANG', 'REFL', 0, 'APEX', 'CONE', 0};
	std::vector<uint8> packed = PackedData(&directed);
	EXPECT_EQ(ChunkTypes(packed), directedChunks);

	// The factory reads the source type after the object type; an unknown one builds nothing.
	uint32 typeWords[2] = {kObjectSource, kSourceDirected};
	Unpacker typeData(typeWords, 8, kPackNativeOrder, kNodeTreeVersion);
	ObjectPointer<> built(Object::Construct(typeData));
	ASSERT_TRUE(built);
	typeData.Skip(4);
	Unpacker data(packed.data(), (uint32) packed.size(), kPackNativeOrder, kNodeTreeVersion);
	built->Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	const DirectedSourceObject *copy = static_cast<const DirectedSourceObject *>(built.get());
	EXPECT_EQ(copy->GetSourceType(), (uint32) kSourceDirected);
	EXPECT_EQ(copy->GetSoundGroup(), (uint32) 'MUSC');
	EXPECT_EQ(copy->GetSoundCount(), 2);
	EXPECT_STREQ(copy->GetFirstSoundData()->Next()->GetSoundName(), "Snd/tick");
	EXPECT_EQ(copy->GetSourceRange(), 3.0F);
	EXPECT_EQ(copy->GetSourceApex(), 1.0F);
	EXPECT_EQ(copy->GetConeOuterVolume(), 0.25F);
	// An apex of 1 means a cone of 45 degrees, whose cosine is 0.7071. The range of 3 has no part
	// in it.
	EXPECT_NEAR(copy->GetConeCosine(), 0.70710678F, 1e-6F);

	uint32 unknown[2] = {kObjectSource, 'NONE'};
	Unpacker unknownData(unknown, 8, kPackNativeOrder, kNodeTreeVersion);
	EXPECT_EQ(Object::Construct(unknownData), nullptr);

	float size[2];
	EXPECT_EQ(AmbientSourceObject().GetObjectSize(size), 0);
	EXPECT_EQ(omni.GetObjectSize(size), 1);
	EXPECT_EQ(directed.GetObjectSize(size), 2);
	EXPECT_EQ(size[1], 1.0F);
}

TEST_F(SourceTest, ObjectSettingsReadAndApplyAsTheirTablesSay)
{
	AmbientSourceObject ambient("Snd/bell");
	OmniSourceObject omni("Snd/bell", 2.0F);
	DirectedSourceObject directed("Snd/bell", 2.0F, 1.0F);
	// The levels add up: the omni object puts 5 settings after the base's 7, and the directed one
	// 2 more after those.
	EXPECT_EQ(ambient.GetCategorySettingCount(kObjectSource), 7);
	EXPECT_EQ(omni.GetCategorySettingCount(kObjectSource), 12);
	EXPECT_EQ(directed.GetCategorySettingCount(kObjectSource), 14);

	// The fade-in time is typed in seconds; a negative time stores 0.
	struct FadeCase
	{
		const char	*text;
		int32		time;
	};

	for (const FadeCase& c : {FadeCase{"-2", 0}, FadeCase{"1.5", 1500}})
	{
		std::unique_ptr<Setting> fade(FindSetting(&ambient, 'FADE'));
		ASSERT_TRUE(fade);
		// The text is in seconds and the stored time in milliseconds, so "1.5" becomes 1500.
		static_cast<TextSetting *>(fade.get())->SetText(c.text);
		ambient.SetCategorySetting(kObjectSource, fade.get());
		EXPECT_EQ(ambient.GetFadeInTime(), c.time) << c.text;
	}

	// Empty entries of a list are skipped; leading blanks are dropped.
	std::unique_ptr<Setting> list(FindSetting(&ambient, 'LIST'));
	ASSERT_TRUE(list);
	static_cast<MultiResourceSetting *>(list.get())->SetValue("Snd/bell;   ; Snd/tick");
	ambient.SetCategorySetting(kObjectSource, list.get());
	ASSERT_EQ(ambient.GetSoundCount(), 2);
	EXPECT_STREQ(ambient.GetFirstSoundData()->Next()->GetSoundName(), "Snd/tick");

	// The group menu lists the sound manager's groups after its default item; a choice beyond them is ignored.
	SoundGroup music('MUSC', "Music");
	SoundGroup voice('VOIC', "Voice");
	TheSoundMgr->GetSoundGroupMap()->Insert(&music);
	TheSoundMgr->GetSoundGroupMap()->Insert(&voice);
	// The setting is fetched after both groups are in the map, because its menu is built from
	// them. Item 0 is the default, 1 is Music and 2 is Voice; item 3 does not exist, so the second
	// round must leave the group at 'VOIC'.
	std::unique_ptr<Setting> group(FindSetting(&omni, 'GRUP'));
	ASSERT_TRUE(group);
	for (int32 item : {2, 3})
	{
		static_cast<MenuSetting *>(group.get())->SetMenuSelection(item);
		omni.SetCategorySetting(kObjectSource, group.get());
		EXPECT_EQ(omni.GetSoundGroup(), (uint32) 'VOIC') << item;
	}

	std::unique_ptr<Setting> shown(FindSetting(&omni, 'GRUP'));
	EXPECT_EQ(static_cast<MenuSetting *>(shown.get())->GetMenuSelection(), 2);
	// Both groups are locals of this test while the map belongs to the manager, so they have to
	// leave it before they go out of scope.
	music.Detach();
	voice.Detach();

	// The cone's defaults, and what a panel for several objects at once is offered.
	std::unique_ptr<Setting> coneVolume(FindSetting(&directed, 'CONV'));
	std::unique_ptr<Setting> coneHF(FindSetting(&directed, 'CONH'));
	EXPECT_EQ(static_cast<IntegerSetting *>(coneVolume.get())->GetIntegerValue(), 0);
	EXPECT_EQ(static_cast<IntegerSetting *>(coneHF.get())->GetIntegerValue(), 100);
	EXPECT_EQ(directed.GetCategorySetting(kObjectSource, 1, Configurable::kConfigureMultiple), nullptr);
	// Index 10 falls among the omni level's settings, 7 to 11. The value is a percentage, so 40 is
	// stored as 0.4.
	std::unique_ptr<Setting> spatial(directed.GetCategorySetting(kObjectSource, 10, Configurable::kConfigureMultiple));
	ASSERT_TRUE(spatial);
	static_cast<IntegerSetting *>(spatial.get())->SetIntegerValue(40);
	directed.SetCategorySetting(kObjectSource, spatial.get());
	EXPECT_NEAR(directed.GetReflectionVolume(), 0.4F, 1e-6F);
}

TEST_F(SourceTest, NodesAreBuiltBySourceTypeAndKeepTheirStateInFiles)
{
	OmniSource *omni = new OmniSource("Snd/bell", 2.0F, true);
	omni->SetSourceVolume(0.5F);
	omni->SetSourceVelocity(Vector3D(1.0F, 2.0F, 3.0F));
	room->AppendSubnode(omni);
	room->AppendSubnode(new AmbientSource("Snd/tick", false));
	room->AppendSubnode(new DirectedSource("Snd/bell", 2.0F, 1.0F, false));

	// The packed tree is read back and walked in tree order, so the source types must come out in
	// the order the nodes were appended: omni, ambient, directed.
	std::vector<uint8> tree(root->GetTreeSize(0));
	ASSERT_EQ(root->PackTree(tree.data(), (uint32) tree.size(), 0), kEngineOkay);
	EngineResult result = kEngineOkay;
	std::unique_ptr<Node> read(Node::UnpackTree(tree.data(), (uint32) tree.size(), 0, &result));
	ASSERT_TRUE(read) << std::hex << result;

	std::vector<uint32> types;
	for (Node *node = read.get(); node; node = read->GetNextNode(node))
	{
		if (node->GetNodeType() == kNodeSource)
		{
			const Source *source = static_cast<const Source *>(node);
			types.push_back(source->GetSourceType());
			EXPECT_TRUE(source->GetObject()) << source->GetSourceType();
		}
	}

	EXPECT_EQ(types, (std::vector<uint32>{kSourceOmni, kSourceAmbient, kSourceDirected}));
	for (Node *node = read.get(); node; node = read->GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeSource) && (static_cast<Source *>(node)->GetSourceType() == kSourceOmni))
		{
			const OmniSource *source = static_cast<const OmniSource *>(node);
			EXPECT_EQ(source->GetSourceVolume(), 0.5F);
			EXPECT_EQ(source->GetSourceVelocity(), Vector3D(1.0F, 2.0F, 3.0F));
			EXPECT_TRUE(source->GetSourceState() & kSourceStatePersistent);
		}
	}

	KzTest::ExpectDamageHandled(tree, {0U, 0xFFFFFFFFU, kNodeSource, kSourceOmni, kSourceDirected, 'VELO', 'DATA', 0x106U});

	// Data of version 10 ends the omni source after its source list.
	OmniSource older;
	std::vector<uint8> packed = PackedData(omni);
	// The data is in the current layout but is declared as version 10, so unpacking stops early
	// and the velocity keeps its zero default. What is left over is the velocity chunk, 8 bytes of
	// header and 12 of vector, and the 8-byte terminator.
	Unpacker data(packed.data(), (uint32) packed.size(), kPackNativeOrder, 10);
	older.Unpack(data, 0);
	EXPECT_EQ(older.GetSourceVolume(), 0.5F);
	EXPECT_EQ(older.GetSourceVelocity(), Vector3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(data.GetRemainingSize(), 8U + 12U + 8U);
}

TEST_F(SourceTest, OmniGainFallsWithDistanceAsItsRangeSays)
{
	// Range 16: the reference distance is 1, the audible range 512.
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->SetNodePosition(Point3D(4.0F, 5.0F, 1.5F));
	hall->AppendSubnode(bell);
	ASSERT_NO_FATAL_FAILURE(StartWorld());
	EXPECT_EQ(bell->GetAudibleRange(), 512.0F);

	Frame();
	ASSERT_TRUE(bell->GetSourceState() & kSourceStateStarted);
	EXPECT_EQ(bell->GetSound()->GetRange(), 1.0F);
	// Gain is the reference distance divided by the distance. The camera stands at x = 2, so a
	// bell at x = 4 gives 1 / 2, and at x = 6 it gives 1 / 4.
	EXPECT_NEAR(TargetGain(bell), 0.5F, 1e-5F);

	MoveNode(bell, Point3D(6.0F, 5.0F, 1.5F));
	Frame();
	EXPECT_NEAR(TargetGain(bell), 0.25F, 1e-5F);

	// In the listener's own zone a source is heard at any distance.
	MoveNode(camera, Point3D(9.9F, 9.9F, 3.9F));
	MoveNode(bell, Point3D(0.1F, 0.1F, 0.1F));
	Frame();
	EXPECT_TRUE(bell->GetSourceState() & kSourceStateAudible);
}

TEST_F(SourceTest, DirectedSourceIsLouderInItsCone)
{
	// Apex 1: a cone of 45 degrees about the source's z axis, silent outside.
	DirectedSource *horn = new DirectedSource("Snd/bell", 16.0F, 1.0F, true);
	horn->SetNodeTransform(Facing(Vector3D(-1.0F, 0.0F, 0.0F), Point3D(6.0F, 5.0F, 1.5F)));
	hall->AppendSubnode(horn);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	Frame();
	// The horn faces the listener from 4 m away, so on its axis it is as loud as an omni source, 1
	// / 4. Turned round, it has the listener outside its cone, where the default outer volume is
	// 0.
	EXPECT_NEAR(TargetGain(horn), 0.25F, 1e-5F);

	horn->SetNodeTransform(Facing(Vector3D(1.0F, 0.0F, 0.0F), Point3D(6.0F, 5.0F, 1.5F)));
	horn->Invalidate();
	Frame();
	EXPECT_NEAR(TargetGain(horn), 0.0F, 1e-6F);
}

TEST_F(SourceTest, SoundReachesOtherZonesOnlyThroughPortalsWithinItsRange)
{
	// The room's source is heard through its door: 5 m to the door, then 8 m on to the listener.
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->SetNodePosition(Point3D(5.0F, 5.0F, 1.5F));
	room->AppendSubnode(bell);

	// No portal leads out of the closet, and the room's faint bell is not heard 13 m away.
	OmniSource *shut = new OmniSource("Snd/bell", 16.0F, true);
	closet->AppendSubnode(shut);
	// The audible range is 32 times the source's range, as 16 gives 512 above. Here 0.3 * 32 =
	// 9.6, which falls short of the 13 m through the door but covers the 3 m left once the camera
	// is in the room.
	OmniSource *faint = new OmniSource("Snd/bell", 0.3F, true);
	faint->SetNodePosition(Point3D(5.0F, 5.0F, 1.5F));
	room->AppendSubnode(faint);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	Frame();
	ASSERT_TRUE(bell->GetSourceState() & kSourceStateStarted);
	ASSERT_EQ(bell->GetPathCount(), 1);
	// The path region lies in the listener's zone, and its distance is the part already travelled,
	// from the bell at x = 15 to the door at x = 10. The 8 m from there to the camera complete the
	// 13 in the gain.
	const SourceRegion *path = bell->GetPathRegion(0);
	EXPECT_EQ(path->GetZone(), hall);
	EXPECT_NEAR(path->GetPathDistance(), 5.0F, 1e-5F);
	EXPECT_NEAR(path->GetPathFactor(), 1.0F, 1e-5F);
	EXPECT_EQ(bell->GetSound()->GetEmissionPointCount(), 1);
	EXPECT_NEAR(TargetGain(bell), 1.0F / 13.0F, 1e-5F);

	EXPECT_FALSE(shut->GetSourceState() & kSourceStateStarted);
	EXPECT_FALSE(faint->GetSourceState() & kSourceStateStarted);
	// Being out of earshot takes away the sound but not the playing state: the source keeps its
	// place in time and can start once it is heard.
	EXPECT_TRUE(faint->GetSourceState() & kSourceStatePlaying);

	// Walking into the room the listener hears the bell directly; in the closet it hears nothing, and the
	// bell's sound stops while it plays on.
	MoveNode(camera, Point3D(12.0F, 5.0F, 1.5F));
	Frame();
	// In the same zone no portal is involved, so the path and the emission point that stood for
	// the doorway are both gone.
	EXPECT_EQ(bell->GetPathCount(), 0);
	EXPECT_EQ(bell->GetSound()->GetEmissionPointCount(), 0);
	EXPECT_TRUE(faint->GetSourceState() & kSourceStateStarted);

	MoveNode(camera, Point3D(-8.0F, 2.0F, 2.0F));
	Frame();
	EXPECT_FALSE(bell->GetSourceState() & kSourceStateStarted);
	EXPECT_TRUE(bell->GetSourceState() & kSourceStatePlaying);
	EXPECT_TRUE(shut->GetSourceState() & kSourceStateStarted);
}

TEST_F(SourceTest, AClosedDoorBetweenSourceAndListenerLowersTheSound)
{
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->SetNodePosition(Point3D(5.0F, 5.0F, 1.5F));
	room->AppendSubnode(bell);

	// The door fills the opening between the hall and the room; sound queries see it.
	BoxGeometry *door = new BoxGeometry(Vector3D(1.0F, 2.0F, 3.0F));
	// The box covers x 9.5 to 10.5, y 4 to 6 and z 0 to 3, so the straight line from bell to
	// camera, at y = 5 and z = 1.5, has to pass through it.
	door->SetNodePosition(Point3D(9.5F, 4.0F, 0.0F));
	door->GetGeometryObject()->SetCollisionExclusionMask(0);
	door->AddProperty(new AcousticsProperty(0.25F, 0.5F, 0.5F, 0.75F));
	hall->AppendSubnode(door);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	Frame();
	ASSERT_TRUE(bell->GetSourceState() & kSourceStateStarted);
	// The property's first value, 0.25, scales the gain of 1 / 13 that the open doorway gives.
	EXPECT_NEAR(TargetGain(bell), 0.25F / 13.0F, 1e-6F);
	EXPECT_NEAR(bell->GetSound()->GetMixerVoice().lowPassCoefficient, 0.5F, 1e-6F);

	// Opened, the doorway lets the sound through whole once the source is updated.
	door->Disable();
	bell->Invalidate();
	Frame();
	EXPECT_NEAR(TargetGain(bell), 1.0F / 13.0F, 1e-6F);
}

TEST_F(SourceTest, TheListenerFollowsTheCameraAndItsZone)
{
	AcousticsSpace *echo = new AcousticsSpace(Vector3D(10.0F, 10.0F, 4.0F));
	hall->AppendSubnode(echo);
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->SetNodePosition(Point3D(6.0F, 5.0F, 1.5F));
	hall->AppendSubnode(bell);
	ASSERT_NO_FATAL_FAILURE(StartWorld());
	// SetCamera, called in StartWorld, makes the camera the listener's transform. Clearing the
	// camera at the end of the test must clear the listener too.
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), camera);

	Frame();
	ASSERT_TRUE(echo->GetSoundRoom());
	EXPECT_EQ(TheSoundMgr->GetListenerRoom(), echo->GetSoundRoom());
	EXPECT_EQ(bell->GetSoundRoom(), echo->GetSoundRoom());
	EXPECT_NEAR(TargetGain(bell), 0.25F, 1e-5F);

	// The camera walks towards the bell, and the listener with it; in the room it takes the room's acoustics.
	MoveNode(camera, Point3D(5.0F, 5.0F, 1.5F));
	Frame();
	// The bell at x = 6 is now 1 m away, which is the reference distance, so the gain is full.
	EXPECT_NEAR(TargetGain(bell), 1.0F, 1e-5F);

	MoveNode(camera, Point3D(15.0F, 5.0F, 1.5F));
	Frame();
	EXPECT_EQ(world->GetListenerZone(), room);
	// The room beside the hall holds no acoustics space, so the listener must lose the hall's
	// sound room and not carry it along.
	EXPECT_EQ(TheSoundMgr->GetListenerRoom(), nullptr);

	world->SetCamera(nullptr);
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), nullptr);
}

TEST_F(SourceTest, RoomsAlongTheSoundsPathAreLinkedAtThePortal)
{
	// The listener's hall echoes; the bell's room first has no acoustics of its own, then a chamber's.
	AcousticsSpace *echo = new AcousticsSpace(Vector3D(10.0F, 10.0F, 4.0F));
	hall->AppendSubnode(echo);
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->SetNodePosition(Point3D(5.0F, 5.0F, 1.5F));
	room->AppendSubnode(bell);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	Frame();
	ASSERT_EQ(bell->GetPathCount(), 1);
	ASSERT_TRUE(echo->GetSoundRoom());
	// While the bell's zone has no acoustics there is nothing to link, even though the path
	// through the door exists.
	EXPECT_EQ(echo->GetSoundRoom()->GetConnectedRoom(), nullptr);

	AcousticsSpace *chamber = new AcousticsSpace(Vector3D(10.0F, 10.0F, 4.0F));
	room->AppendSubnode(chamber);
	// The world was preprocessed before the chamber existed, so the chamber is preprocessed by
	// hand, and an extra Update places it before the next frame traces the path.
	chamber->Preprocess();
	world->Update();
	Frame();
	ASSERT_EQ(bell->GetPathCount(), 1);
	SoundRoom *chamberRoom = chamber->GetSoundRoom();
	ASSERT_TRUE(chamberRoom);
	// The link runs from the source's side to the listener's. The chamber's room is placed where
	// the line from the bell to the camera crosses x = 10, which is (10, 5, 1.5).
	EXPECT_EQ(chamberRoom->GetConnectedRoom(), echo->GetSoundRoom());
	const Point3D& doorway = chamberRoom->GetRoomPosition();
	EXPECT_NEAR(doorway.x, 10.0F, 1e-4F);
	EXPECT_NEAR(doorway.y, 5.0F, 1e-4F);
	EXPECT_NEAR(doorway.z, 1.5F, 1e-4F);
}

TEST_F(SourceTest, PlayTimeCountsDownWhileNobodyHears)
{
	CompletionRecord completion;
	OmniSource *loop = new OmniSource("Snd/tick", 16.0F, true);
	// The looping source is the control: it is just as unheard, but has no end to reach and must
	// still be playing afterwards.
	loop->GetObject()->SetSourceFlags(loop->GetObject()->GetSourceFlags() | kSourceLoop);
	OmniSource *once = new OmniSource("Snd/tick", 16.0F, true);
	once->SetCompletionProc(&CompletionRecord::Record, &completion);
	closet->AppendSubnode(loop);
	closet->AppendSubnode(once);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	// The first frame makes the sound to learn its 100 ms; the unheard source then completes when they are up.
	Frame();
	EXPECT_EQ(once->GetSoundDuration(), 100);
	// Six frames of 20 ms are 120 ms, enough to use up the tick's 100 ms.
	for (int frame = 0; frame < 6; frame++)
	{
		Frame(20);
	}

	EXPECT_EQ(completion.calls, 1);
	EXPECT_TRUE(once->GetSourceState() & kSourceStateCompleted);
	EXPECT_FALSE(once->GetSourceState() & kSourceStatePlaying);
	EXPECT_EQ(once->GetSound(), nullptr);
	EXPECT_TRUE(loop->GetSourceState() & kSourceStatePlaying);

	// Completed, the persistent source is out of the world's passes: it is not completed again.
	Frame(20);
	EXPECT_EQ(completion.calls, 1);

	// A source that is not persistent deletes itself.
	OmniSource *gone = new OmniSource("Snd/tick", 16.0F, false);
	closet->AppendSubnode(gone);
	gone->Preprocess();
	// The link lets go of its target when the node is deleted, so the test can learn of the
	// deletion without touching the freed source.
	Link alive(gone);
	for (int frame = 0; frame < 8; frame++)
	{
		Frame(20);
	}

	EXPECT_EQ(alive.GetTarget(), nullptr);
}

TEST_F(SourceTest, ASourceSavedWhilePlayingRunsOutItsTimeUnheardAfterRestoring)
{
	OmniSource *once = new OmniSource("Snd/tick", 16.0F, true);
	// Without the automatic play flag, a restored source that plays can owe it only to the state
	// saved by Play().
	once->GetObject()->SetSourceFlags(once->GetObject()->GetSourceFlags() & ~kSourcePlay);
	closet->AppendSubnode(once);
	once->Play();
	KzTest::TreeBytes saved = KzTest::PackMemoryForm(root);
	// The old tree is gone after this, and hall, room and closet still point into it. The loop
	// below finds the camera again, as StartWorld and Frame need it; the other pointers must not
	// be used in this test.
	delete root;
	root = static_cast<InfiniteZone *>(Node::UnpackTree(saved.data(), (uint32) saved.size(), 0));
	ASSERT_TRUE(root);

	OmniSource *restored = nullptr;
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if (node->GetNodeType() == kNodeCamera)
		{
			camera = static_cast<FrustumCamera *>(node);
		}
		else if (node->GetNodeType() == kNodeSource)
		{
			restored = static_cast<OmniSource *>(node);
		}
	}

	ASSERT_TRUE(restored);
	EXPECT_TRUE(restored->GetSourceState() & kSourceStatePlaying);
	CompletionRecord completion;
	restored->SetCompletionProc(&CompletionRecord::Record, &completion);
	ASSERT_NO_FATAL_FAILURE(StartWorld());
	// Being in the playing list is what lets the world count the source's time down, although
	// nothing here calls Play again after restoring.
	EXPECT_EQ(restored->GetWorldLink()->GetOwningList(), world->GetPlayingSourceList());

	for (int frame = 0; frame < 8; frame++)
	{
		Frame(20);
	}

	EXPECT_EQ(completion.calls, 1);
	EXPECT_TRUE(restored->GetSourceState() & kSourceStateCompleted);
}

TEST_F(SourceTest, AnUnheardSoundResumesWhereItWouldBe)
{
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->SetNodePosition(Point3D(6.0F, 5.0F, 1.5F));
	hall->AppendSubnode(bell);
	ASSERT_NO_FATAL_FAILURE(StartWorld());
	Frame();
	ASSERT_TRUE(bell->GetSourceState() & kSourceStateStarted);

	MoveNode(camera, Point3D(-8.0F, 2.0F, 2.0F));
	// Two frames of 100 ms pass in the closet. The source loses its sound, but its remaining time
	// keeps falling from the bell's 1000 ms.
	Frame(100);
	Frame(100);
	EXPECT_FALSE(bell->GetSourceState() & kSourceStateStarted);
	int32 remaining = bell->GetRemainingTime();
	EXPECT_LT(remaining, 1000);

	MoveNode(camera, Point3D(2.0F, 5.0F, 1.5F));
	// No time passes in this frame, so the remaining time noted before still holds and the new
	// sound must start exactly that far from the end.
	Frame(0);
	ASSERT_TRUE(bell->GetSourceState() & kSourceStateStarted);
	EXPECT_EQ(bell->GetSound()->GetStartOffset(), 1000 - remaining);
}

// A fade-out that ends while nobody hears the source stops it when it is heard again, before it plays.
TEST_F(SourceTest, AFadeOutDoneAsTheSourceIsHeardAgainStopsIt)
{
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	// A loop never runs out, so if the source has stopped by the end it can only be the fade that
	// stopped it.
	bell->GetObject()->SetSourceFlags(bell->GetObject()->GetSourceFlags() | kSourceLoop);
	bell->SetNodePosition(Point3D(6.0F, 5.0F, 1.5F));
	hall->AppendSubnode(bell);
	ASSERT_NO_FATAL_FAILURE(StartWorld());
	Frame();
	ASSERT_TRUE(bell->GetSourceState() & kSourceStateStarted);

	MoveNode(camera, Point3D(-8.0F, 2.0F, 2.0F));
	Frame(100);
	ASSERT_FALSE(bell->GetSourceState() & kSourceStateStarted);
	// A fade of no length is due at once, but it is carried out in a later frame. By then the
	// camera is back in the hall, so hearing the source again and ending it fall into the same
	// frame.
	bell->FadeOut(0.0F, 0.0F);

	MoveNode(camera, Point3D(2.0F, 5.0F, 1.5F));
	Frame(20);
	EXPECT_EQ(bell->GetSound(), nullptr);
	EXPECT_FALSE(bell->GetSourceState() & kSourceStatePlaying);
	EXPECT_EQ(bell->GetSourceVolume(), 0.0F);
}

TEST_F(SourceTest, FadesEndAtTheirVolumeOrInSilence)
{
	CompletionRecord completion;
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->SetCompletionProc(&CompletionRecord::Record, &completion);
	bell->GetObject()->SetSourceFlags(bell->GetObject()->GetSourceFlags() & ~kSourcePlay);
	bell->SetNodePosition(Point3D(6.0F, 5.0F, 1.5F));
	hall->AppendSubnode(bell);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	// Not playing: a fade-out does nothing.
	bell->FadeOut(1.0F, 0.0F);
	EXPECT_EQ(bell->GetFadeState(), (int32) OmniSource::kFadeNone);

	bell->FadeIn(0.1F, 0.8F);
	EXPECT_EQ(bell->GetSourceVolume(), 0.0F);
	// Two frames of 50 ms make up the 0.1 s of the fade, which started from 0 and has to end
	// exactly at 0.8.
	Frame(50);
	Frame(50);
	EXPECT_NEAR(bell->GetSourceVolume(), 0.8F, 1e-5F);
	EXPECT_EQ(bell->GetFadeState(), (int32) OmniSource::kFadeNone);

	// A fade-out that reaches silence stops the source without its completion, and leaves the released
	// sound alone.
	bell->FadeOut(0.1F, 0.5F);
	Frame(50);
	// Half of the fade's time has passed, and half of the 0.8 is left.
	EXPECT_NEAR(bell->GetSourceVolume(), 0.4F, 1e-5F);
	// 50 + 60 ms oversteps the 100 ms, so the volume has to stop at 0 and not fall below it.
	Frame(60);
	EXPECT_EQ(bell->GetSourceVolume(), 0.0F);
	EXPECT_TRUE(bell->GetSourceState() & kSourceStateCompleted);
	EXPECT_EQ(bell->GetSound(), nullptr);
	EXPECT_EQ(completion.calls, 0);
}

TEST_F(SourceTest, SoundStartedAndStoppedAThousandTimesLeaksNothing)
{
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->GetObject()->SetSourceFlags(bell->GetObject()->GetSourceFlags() & ~kSourcePlay);
	bell->SetNodePosition(Point3D(6.0F, 5.0F, 1.5F));
	hall->AppendSubnode(bell);
	AmbientSource *wind = new AmbientSource("Snd/tick", true);
	wind->GetObject()->SetSourceFlags(wind->GetObject()->GetSourceFlags() & ~kSourcePlay);
	hall->AppendSubnode(wind);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	int64 soundBytes = 0;
	int64 mainBytes = 0;
	for (int cycle = 0; cycle < 1000; cycle++)
	{
		bell->Play();
		wind->Play();
		// The frame between Play and Stop is what gives the bell its sound; the one after Stop
		// lets the sound task clear away what was released.
		Frame(1);
		ASSERT_TRUE(bell->GetSourceState() & kSourceStateStarted) << cycle;
		ASSERT_EQ(bell->GetSound()->GetSoundState(), kSoundStatePlaying) << cycle;
		bell->Stop();
		wind->Stop();
		Frame(1);

		// The first cycle loads and caches the sound resources.
		if (cycle == 0)
		{
			// The cached resources stay in memory, so the first cycle cannot be held to zero. Its
			// totals are the baseline, and 999 further cycles must not add a byte to either heap.
			soundBytes = Memory<Sound>::heap.GetBytesInUse();
			mainBytes = MemoryMgr::mainHeap.GetBytesInUse();
		}
	}

	EXPECT_EQ(TheSoundMgr->GetFirstSound(), nullptr);
	EXPECT_EQ(Memory<Sound>::heap.GetBytesInUse(), soundBytes);
	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), mainBytes);
}

TEST_F(SourceTest, ControllerMessagesPlayAndStopASource)
{
	OmniSource *bell = new OmniSource("Snd/bell", 16.0F, true);
	bell->GetObject()->SetSourceFlags(bell->GetObject()->GetSourceFlags() & ~kSourcePlay);
	bell->SetController(new Controller);
	hall->AppendSubnode(bell);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	Controller *controller = bell->GetController();
	// The message is built, delivered and freed within the statement, so the controller has to act
	// on it before returning.
	controller->ReceiveMessage(std::unique_ptr<ControllerMessage>(controller->ConstructMessage(kControllerMessagePlaySource)).get());
	Frame();
	EXPECT_TRUE(bell->GetSourceState() & kSourceStateStarted);

	// Playing needed a frame to produce a sound, but stopping acts at once: the state and the
	// sound are checked without another Frame.
	controller->ReceiveMessage(std::unique_ptr<ControllerMessage>(controller->ConstructMessage(kControllerMessageStopSource)).get());
	EXPECT_TRUE(bell->GetSourceState() & kSourceStateCompleted);
	EXPECT_EQ(bell->GetSound(), nullptr);
}

TEST_F(SourceTest, ASoundThatEndsCompletesItsSourceOnTheMainThread)
{
	// Both are heard, so their sounds end them, not their play time; the one that is not persistent goes.
	CompletionRecord kept;
	CompletionRecord dropped;
	OmniSource *once = new OmniSource("Snd/tick", 16.0F, true);
	once->SetCompletionProc(&CompletionRecord::Record, &kept);
	once->SetNodePosition(Point3D(6.0F, 5.0F, 1.5F));
	hall->AppendSubnode(once);
	OmniSource *gone = new OmniSource("Snd/tick", 16.0F, false);
	gone->SetCompletionProc(&CompletionRecord::Record, &dropped);
	gone->SetNodePosition(Point3D(6.0F, 4.0F, 1.5F));
	hall->AppendSubnode(gone);
	Link alive(gone);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	Frame();
	ASSERT_TRUE(once->GetSourceState() & kSourceStateStarted);
	// Each frame mixes one block of the 100 ms sounds. The loop ends when both completions have
	// arrived, and the limit of 20 frames keeps a lost completion from hanging the test.
	for (int frame = 0; (frame < 20) && (kept.calls + dropped.calls < 2); frame++)
	{
		Frame();
	}

	EXPECT_EQ(kept.calls, 1);
	EXPECT_EQ(dropped.calls, 1);
	// Completion comes from SoundTask, which Frame calls on this thread, so a callback may touch
	// the world without locking.
	EXPECT_EQ(kept.thread, std::this_thread::get_id());
	EXPECT_EQ(dropped.thread, std::this_thread::get_id());
	EXPECT_TRUE(once->GetSourceState() & kSourceStateCompleted);
	EXPECT_EQ(once->GetSound(), nullptr);
	EXPECT_EQ(alive.GetTarget(), nullptr);

	// Out of the world's lists, the kept source is neither completed again nor heard.
	Frame();
	EXPECT_EQ(kept.calls, 1);
	EXPECT_FALSE(once->GetSourceState() & kSourceStateStarted);
	EXPECT_EQ(TheSoundMgr->GetFirstSound(), nullptr);
}

TEST_F(SourceTest, AnAmbientSourceStartsAtOnceAndFadesIn)
{
	AmbientSource *wind = new AmbientSource("Snd/bell", true);
	static_cast<AmbientSourceObject *>(wind->GetObject())->SetFadeInTime(100);
	wind->SetSourceVolume(0.5F);
	hall->AppendSubnode(wind);
	ASSERT_NO_FATAL_FAILURE(StartWorld());

	// Preprocessing started it, silent at first; it takes no part in the world's source lists.
	const Sound *sound = wind->GetSound();
	// No Frame has run yet, so the sound must come from the preprocessing in StartWorld. Unlike
	// the omni sources, an ambient one does not wait to be found audible.
	ASSERT_TRUE(sound);
	EXPECT_TRUE(wind->GetSourceState() & kSourceStateStarted);
	EXPECT_EQ(sound->GetVolume(), 0.0F);
	EXPECT_TRUE(sound->GetFadeFlags() & kSoundFading);
	EXPECT_FALSE(wind->GetWorldLink()->GetOwningList());

	// Four frames of 50 ms are twice the fade's 100 ms, so the volume must have stopped at the
	// source's 0.5 and the fading flag must be cleared.
	for (int frame = 0; frame < 4; frame++)
	{
		Frame(50);
	}

	EXPECT_NEAR(sound->GetVolume(), 0.5F, 1e-5F);
	EXPECT_FALSE(sound->GetFadeFlags() & kSoundFading);
}
