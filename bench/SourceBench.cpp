/*
 * Times the sound work of a frame without a display. SoundPass writes a tone into a temporary
 * folder, makes that the working directory, and builds two adjoining zones with a camera in the
 * first. Each timed pass updates the listener and then calls the sound task directly. Teardown
 * runs backwards from the world to the folder.
 */
#include "WaveWriter.h"
#include "core/ResourceMgr.h"
#include "devices/SoundMgr.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/Portal.h"
#include "world/Source.h"
#include "world/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Kz;

// The sound pass of a frame with 64 positional sources: half in the listener's zone, half in the next room,
// heard through its door. Each pass updates every source's paths and the sound task its mixer targets.
namespace
{
	constexpr int32 kSourceCount = 64;

	void WriteTone(const std::filesystem::path& path)
	{
		std::vector<int16> samples(44100);
		for (size_t i = 0; i < samples.size(); i++)
		{
			// A step of 0.06 radians at 44100 samples a second is a tone of about 421 Hz, and the
			// buffer lasts one second.
			samples[i] = (int16) (6000.0 * std::sin((double) i * 0.06));
		}

		KzTools::Bytes bytes = KzTools::WritePcmWave(1, 44100, samples);
		std::filesystem::create_directories(path.parent_path());
		std::ofstream stream(path, std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize) bytes.size());
	}

	// The transform is relative to the zone that the caller appends the door to; the target is the
	// zone behind it.
	DirectPortal *NewDoor(const Transform4D& transform, Zone *target)
	{
		DirectPortal *door = new DirectPortal(Vector2D(2.0F, 3.0F));
		door->SetNodeTransform(transform);
		door->SetConnectedZone(target);
		return (door);
	}

	void SoundPass(benchmark::State& state)
	{
		std::filesystem::path previous = std::filesystem::current_path();
		std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kz-source-bench-" + std::to_string(getpid()));
		std::filesystem::remove_all(folder);
		WriteTone(folder / "Data" / "Bench" / "Snd" / "tone.wav");
		std::filesystem::current_path(folder);
		Manager<ResourceMgr>::New();
		*Manager<SoundMgr>::GetManagerGlobal() = Manager<SoundMgr>::GetManagerObject();
		TheSoundMgr->ConstructMixer();

		InfiniteZone *root = KzTest::NewRootZone();
		BoxZone *hall = new BoxZone(Vector3D(10.0F, 10.0F, 4.0F));
		BoxZone *room = new BoxZone(Vector3D(10.0F, 10.0F, 4.0F));
		room->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
		root->AppendSubnode(hall);
		root->AppendSubnode(room);
		// The two doors cover one opening from both sides, y from 4 to 6 and z from 0 to 3. The
		// room starts at x = 10, so its local x = 0 is the hall's x = 10.
		hall->AppendSubnode(NewDoor(Transform4D(Vector3D(0.0F, 1.0F, 0.0F), Vector3D(0.0F, 0.0F, -1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(10.0F, 4.0F, 3.0F)), room));
		room->AppendSubnode(NewDoor(Transform4D(Vector3D(0.0F, -1.0F, 0.0F), Vector3D(0.0F, 0.0F, -1.0F), Vector3D(1.0F, 0.0F, 0.0F), Point3D(0.0F, 6.0F, 3.0F)), hall));

		FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
		camera->SetNodePosition(Point3D(2.0F, 5.0F, 1.5F));
		hall->AppendSubnode(camera);
		for (int32 k = 0; k < kSourceCount; k++)
		{
			OmniSource *source = new OmniSource("Snd/tone", 16.0F, true);
			// The tone is one second long; looping keeps the sources playing however long the
			// benchmark runs.
			source->GetObject()->SetSourceFlags(source->GetObject()->GetSourceFlags() | kSourceLoop);
			// The grid has 32 places and repeats after 32 sources, so k = 0 and k = 32 share (1,
			// 1, 1.5), each in its own zone.
			source->SetNodePosition(Point3D(1.0F + (float) (k % 8), 1.0F + (float) (k / 8 % 4) * 2.0F, 1.5F));
			((k < kSourceCount / 2) ? hall : room)->AppendSubnode(source);
		}

		{
			World world(root);
			world.Preprocess();
			world.SetCamera(camera);
			world.Update();
			world.UpdateListener(hall);

			for (auto _ : state)
			{
				world.UpdateListener(hall);
				TheSoundMgr->SoundTask();
			}

			state.counters["heard"] = (double) world.GetAlwaysSourceList()->GetElementCount();
		}

		state.SetItemsProcessed((int64_t) state.iterations() * kSourceCount);
		TheSoundMgr->DestructMixer();
		// The cached sounds are flushed while the resource manager still exists.
		TheResourceMgr->FlushCache(&SoundResource::descriptor);
		*Manager<SoundMgr>::GetManagerGlobal() = nullptr;
		Manager<ResourceMgr>::Delete();
		// The working directory is restored before the folder it pointed to is removed.
		std::filesystem::current_path(previous);
		std::filesystem::remove_all(folder);
	}

	BENCHMARK(SoundPass);
}
