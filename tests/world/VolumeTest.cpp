/*
 * Checks that the volume shapes pack, unpack and bound themselves correctly. One table of cases
 * drives the first two tests: each case names a shape, whose object MakeVolume builds, and gives
 * its size and expected sphere. The other tests cover data that ends early and capsules with caps
 * flatter than their radius.
 */
#include "world/Volume.h"

#include "PackedWords.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Kz;
using KzTest::PackedWords;

namespace
{
	struct VolumeCase
	{
		const char				*name;
		std::vector<float>		size;
		bool					wrappedWhenOld;
		Point3D					center;
		float					radius;
	};

	// Picks the shape by the name's second letter, the first that tells all five apart; a letter
	// without a case gives a capsule.
	std::unique_ptr<Volume> MakeVolume(const char *name)
	{
		switch (name[1])
		{
			case 'l':
				return (std::make_unique<PlateVolume>());
			case 'o':
				return (std::make_unique<BoxVolume>());
			case 'y':
				return (std::make_unique<CylinderVolume>());
			case 'p':
				return (std::make_unique<SphereVolume>());
		}

		return (std::make_unique<CapsuleVolume>());
	}

	// The radii can be checked by hand: the box's half diagonal is sqrt(1 + 4 + 4) = 3, the
	// cylinder's sqrt(3 * 3 + 4 * 4) = 5 from its larger radius.
	const VolumeCase kVolumeCases[] =
	{
		{"plate", {6.0F, 8.0F}, true, Point3D(3.0F, 4.0F, 0.0F), 5.0F},
		{"box", {2.0F, 4.0F, 4.0F}, true, Point3D(1.0F, 2.0F, 2.0F), 3.0F},
		{"cylinder", {3.0F, 1.0F, 8.0F}, true, Point3D(0.0F, 0.0F, 4.0F), 5.0F},
		{"sphere", {1.0F, 3.0F, 2.0F}, true, Point3D(0.0F, 0.0F, 0.0F), 3.0F},
		{"capsule", {1.0F, 1.0F, 0.5F, 4.0F}, false, Point3D(0.0F, 0.0F, 2.0F), 2.5F}
	};

	std::vector<float> SizeOf(const Volume& volume)
	{
		float size[Volume::kMaxVolumeSize];
		int32 count = volume.GetVolumeSize(size);
		return (std::vector<float>(size, size + count));
	}
}

TEST(VolumeTest, SizesPackInFieldOrderAndBoundTheirShape)
{
	for (const VolumeCase& c : kVolumeCases)
	{
		std::unique_ptr<Volume> volume = MakeVolume(c.name);
		volume->SetVolumeSize(c.size.data());
		EXPECT_EQ(SizeOf(*volume), c.size) << c.name;

		// One spare float lies past the size, so the box must report 12 bytes of a 16-byte buffer.
		std::vector<float> packed(c.size.size() + 1, -1.0F);
		Packer packer(packed.data(), (uint32) (packed.size() * 4));
		volume->Pack(packer, 0);
		EXPECT_EQ(packer.GetSize(), c.size.size() * 4) << c.name;
		EXPECT_EQ(std::vector<float>(packed.begin(), packed.end() - 1), c.size) << c.name;

		BoundingSphere sphere;
		volume->CalculateBoundingSphere(&sphere);
		EXPECT_FLOAT_EQ(sphere.center.x, c.center.x) << c.name;
		EXPECT_FLOAT_EQ(sphere.center.y, c.center.y) << c.name;
		EXPECT_FLOAT_EQ(sphere.center.z, c.center.z) << c.name;
		EXPECT_FLOAT_EQ(sphere.radius, c.radius) << c.name;
	}
}

TEST(VolumeTest, UnpacksEitherByteOrderAndTheOldWrappedForm)
{
	for (const VolumeCase& c : kVolumeCases)
	{
		for (bool foreign : {false, true})
		{
			for (uint32 version : {19U, 20U})
			{
				bool wrapped = (c.wrappedWhenOld && version < 20);
				PackedWords words(foreign);
				if (wrapped)
				{
					words << (uint32) 'SIZE' << (uint32) (c.size.size() * 4);
				}

				for (float f : c.size)
				{
					words << f;
				}

				if (wrapped)
				{
					words << (uint32) 0 << (uint32) 0;
				}

				// A marker after the size: it is next in line only if Unpack consumed exactly its
				// own words, wrapper included.
				words << (uint32) 'NEXT';
				Unpacker data = words.Read(version);
				std::unique_ptr<Volume> volume = MakeVolume(c.name);
				volume->Unpack(data, 0);

				EXPECT_EQ(data.GetResult(), kEngineOkay) << c.name;
				EXPECT_EQ(SizeOf(*volume), c.size) << c.name << " foreign " << foreign << " version " << version;
				EXPECT_EQ(data.PeekType(), 'NEXT') << c.name << " version " << version;
			}
		}
	}
}

TEST(VolumeTest, TruncatedSizeKeepsTheVolume)
{
	BoxVolume box(Vector3D(1.0F, 2.0F, 3.0F));
	PackedWords words;
	words << 9.0F << 9.0F << 9.0F;

	// Both versions use the same box, so the first failed read must leave it whole for the second.
	for (uint32 version : {19U, 20U})
	{
		Unpacker data = words.Read(version, 8);
		box.Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kPackDataTruncated);
		EXPECT_EQ(SizeOf(box), std::vector<float>({1.0F, 2.0F, 3.0F}));
	}
}

TEST(VolumeTest, FlatCapsuleSphereStillHoldsTheCapRims)
{
	// Caps much flatter than the radius: the rim of a cap end lies farther out than the cap's tip.
	CapsuleVolume capsule(Vector3D(2.0F, 2.0F, 0.1F), 4.0F);
	BoundingSphere sphere;
	capsule.CalculateBoundingSphere(&sphere);

	EXPECT_FLOAT_EQ(sphere.center.z, 2.0F);
	// The rim lies 2 out and 2 up from the center. Slightly above it the outline reaches a little
	// farther, so this is only a lower bound.
	EXPECT_GE(sphere.radius, Sqrt(8.0F));

	// Sample the upper cap's outline; every point must lie inside.
	for (int32 i = 0; i <= 100; i++)
	{
		float d = 0.1F * (float) i / 100.0F;
		// The cap's outline is an ellipse, 0.01 being its height squared; Fmax keeps rounding at
		// the tip from giving a negative root.
		float r = 2.0F * Sqrt(Fmax(0.0F, 1.0F - (d * d) / 0.01F));
		float dz = 2.0F + d;
		EXPECT_LE(r * r + dz * dz, sphere.radius * sphere.radius * 1.00001F) << d;
	}

	// Nearly no height: the radius is the rim's.
	CapsuleVolume disk(Vector3D(3.0F, 1.0F, 0.0F), 0.0F);
	disk.CalculateBoundingSphere(&sphere);
	EXPECT_FLOAT_EQ(sphere.radius, 3.0F);
}
