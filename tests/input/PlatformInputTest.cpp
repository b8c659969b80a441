/*
 * Pushes made-up SDL events through the platform layer and checks the records that come out of its
 * buffered input devices. A test queues events, pumps the window event poll, which carries them
 * into the buffers, and then reads a device by its index. A device has to be acquired before the
 * pump, or its events are dropped. Records name their object by index, so the tests look the
 * expected object up by its name first.
 */
#include "platform/PlatformInput.h"
#include "platform/PlatformWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>

using namespace Kz;

namespace
{
	class PlatformInputTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_TRUE(Platform::InitializeInput());
				// The tests pass 0 and 1 as literal device indices, so set-up stops here if the
				// keyboard and the mouse are not in those places.
				ASSERT_GE(Platform::GetInputDeviceCount(), 2);
				ASSERT_EQ(Platform::GetInputDeviceKind(0), Platform::kInputDeviceKeyboard);
				ASSERT_EQ(Platform::GetInputDeviceKind(1), Platform::kInputDeviceMouse);
			}

			void TearDown(void) override
			{
				Platform::TerminateInput();
			}

			static void Push(const SDL_Event& event)
			{
				// SDL_PushEvent takes a pointer to a non-const event, so a copy is pushed and the
				// caller can push the same event again.
				SDL_Event copy = event;
				SDL_PushEvent(&copy);
			}

			static void PushKey(SDL_Scancode scancode, bool down, Uint8 repeat = 0)
			{
				SDL_Event event = {};
				event.type = (down) ? SDL_KEYDOWN : SDL_KEYUP;
				event.key.keysym.scancode = scancode;
				event.key.repeat = repeat;
				Push(event);
			}

			static void Pump(void)
			{
				Platform::WindowEvent event;
				while (Platform::PollWindowEvent(&event))
				{
				}
			}

			static int32 FindObject(int32 device, const char *name)
			{
				Platform::InputObjectInfo info;
				// The walk ends at the first index that GetInputObject refuses. A result of -1
				// means that no object has the name.
				for (int32 object = 0; Platform::GetInputObject(device, object, &info); object++)
				{
					if (std::string(info.name) == name)
					{
						return (object);
					}
				}

				return (-1);
			}
	};
}

TEST_F(PlatformInputTest, KeysCarryTheirPcScanCodes)
{
	struct KeyCase { const char *name; uint32 scanCode; };
	// Extended keys carry 0x80 on top of the plain code, so the right Ctrl key is 0x1D + 0x80 =
	// 0x9D. A key without a code, here F13, gives 0.
	const KeyCase cases[] = {{"Escape", 0x01}, {"`", 0x29}, {"A", 0x1E}, {"Return", 0x1C}, {"Right Ctrl", 0x9D}, {"F12", 0x58}, {"F13", 0}};

	EXPECT_EQ(Platform::GetInputObjectCount(0), 227);
	for (const KeyCase& c : cases)
	{
		int32 object = FindObject(0, c.name);
		ASSERT_GE(object, 0) << c.name;
		Platform::InputObjectInfo info;
		ASSERT_TRUE(Platform::GetInputObject(0, object, &info));
		EXPECT_EQ(info.kind, Platform::kInputObjectKey) << c.name;
		EXPECT_EQ(info.scanCode, c.scanCode) << c.name;
	}

	Platform::InputObjectInfo info;
	// With 227 objects the last valid index is 226, so 227 is the first one refused.
	EXPECT_FALSE(Platform::GetInputObject(0, 227, &info));
	EXPECT_FALSE(Platform::GetInputObject(7, 0, &info));
}

TEST_F(PlatformInputTest, RingsFillOnlyWhileAcquiredAndKeepTheOldestOnOverflow)
{
	Platform::InputRecord records[40];
	int32 count = -1;

	// Not acquired: nothing is kept, and reading asks for the device to be acquired.
	PushKey(SDL_SCANCODE_A, true);
	Pump();
	EXPECT_EQ(Platform::ReadInputDevice(0, records, 40, &count), Platform::kInputReadLost);
	EXPECT_EQ(count, 0);

	Platform::AcquireInputDevice(0);
	int32 keyA = FindObject(0, "A");
	// Each pass queues three events, but the auto-repeat is not recorded. That leaves 20 * 2 = 40
	// records for a buffer that keeps 32.
	for (int32 a = 0; a < 20; a++)
	{
		PushKey(SDL_SCANCODE_A, true);
		PushKey(SDL_SCANCODE_A, true, 1);
		PushKey(SDL_SCANCODE_A, false);
	}

	Pump();
	EXPECT_EQ(Platform::ReadInputDevice(0, records, 40, &count), Platform::kInputReadOverflow);
	ASSERT_EQ(count, 32);
	for (int32 a = 0; a < count; a++)
	{
		EXPECT_EQ(records[a].object, keyA);
		// Presses fall on even places and releases on odd ones. A recorded repeat would shift the
		// pattern.
		EXPECT_EQ(records[a].data, (a % 2 == 0) ? 0x80 : 0) << a;
	}

	// The read that reported the overflow also cleared it and emptied the buffer.
	EXPECT_EQ(Platform::ReadInputDevice(0, records, 40, &count), Platform::kInputReadOkay);
	EXPECT_EQ(count, 0);

	// A smaller read leaves the rest in order.
	PushKey(SDL_SCANCODE_B, true);
	PushKey(SDL_SCANCODE_C, true);
	Pump();
	EXPECT_EQ(Platform::ReadInputDevice(0, records, 1, &count), Platform::kInputReadOkay);
	EXPECT_EQ(records[0].object, FindObject(0, "B"));
	EXPECT_EQ(Platform::ReadInputDevice(0, records, 1, &count), Platform::kInputReadOkay);
	EXPECT_EQ(records[0].object, FindObject(0, "C"));

	// Losing the focus drops what is buffered until the device is acquired again.
	PushKey(SDL_SCANCODE_D, true);
	SDL_Event focus = {};
	focus.type = SDL_WINDOWEVENT;
	focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
	Push(focus);
	// This key comes after the focus loss, when the device is no longer acquired, so neither it
	// nor D may turn up later.
	PushKey(SDL_SCANCODE_E, true);
	Pump();
	EXPECT_EQ(Platform::ReadInputDevice(0, records, 40, &count), Platform::kInputReadLost);
	Platform::AcquireInputDevice(0);
	EXPECT_EQ(Platform::ReadInputDevice(0, records, 40, &count), Platform::kInputReadOkay);
	EXPECT_EQ(count, 0);
}

TEST_F(PlatformInputTest, TheMouseGivesMovementWheelAndButtons)
{
	Platform::AcquireInputDevice(1);

	SDL_Event motion = {};
	motion.type = SDL_MOUSEMOTION;
	// Only the x movement is set. The zero y movement must leave no record, or the count of 3
	// below would be 4.
	motion.motion.xrel = 3;
	Push(motion);

	SDL_Event wheel = {};
	wheel.type = SDL_MOUSEWHEEL;
	wheel.wheel.y = 2;
	// A flipped wheel counts the other way, so 2 steps become -2 * 120 = -240.
	wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
	Push(wheel);

	SDL_Event button = {};
	button.type = SDL_MOUSEBUTTONDOWN;
	button.button.button = SDL_BUTTON_MIDDLE;
	Push(button);
	Pump();

	Platform::InputRecord records[8];
	int32 count = 0;
	EXPECT_EQ(Platform::ReadInputDevice(1, records, 8, &count), Platform::kInputReadOkay);
	ASSERT_EQ(count, 3);
	EXPECT_EQ(records[0].object, FindObject(1, "X Axis"));
	EXPECT_EQ(records[0].data, 3);
	EXPECT_EQ(records[1].object, FindObject(1, "Wheel"));
	EXPECT_EQ(records[1].data, -240);
	EXPECT_EQ(records[2].object, FindObject(1, "Middle Button"));
	EXPECT_EQ(records[2].data, 0x80);

	Platform::UnacquireInputDevice(1);
	Push(motion);
	Pump();
	EXPECT_EQ(Platform::ReadInputDevice(1, records, 8, &count), Platform::kInputReadLost);
}
