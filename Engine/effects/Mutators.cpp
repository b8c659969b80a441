/*
 * Drives timed effects on panel items: colour pulses and fades, texture scrolling, turning, random
 * placement and frame animation, image scaling and text ticking. The base holds the type, key,
 * flags and item pointer, and a kind's Move advances its own position by the frame time and writes
 * the result to the item's element or texture coordinates. The kinds that can end (scale, fade,
 * ticker, animate) clamp the position, call Finish and then Apply, which Preprocess and Reset also
 * use to show the current state. Saved data is the base's chunk list followed by the kind's own,
 * and must be read in that order. Setting indices 0 to 3 belong to the base and a kind's own
 * settings follow them.
 */
#include "effects/Mutators.h"
#include "core/StringTable.h"
#include "effects/PanelController.h"
#include "effects/PanelItems.h"
#include "core/Random.h"
#include "core/TimeMgr.h"
#include "interface/EditableText.h"
#include "interface/InterfaceMgr.h"

#include <algorithm>
#include <cmath>

using namespace Kz;

namespace
{
	// Game time rather than real time, in milliseconds, the unit in which the speeds and durations
	// below are kept.
	float FrameTime(void)
	{
		return (TheTimeMgr->GetFloatGameDeltaTime());
	}

	// Moves a timed position by the frame time toward its end; true when it reached the end.
	bool StepElapsed(float *elapsed, float duration, bool reverse)
	{
		// A reverse run counts down to 0 and ignores the duration. With 10 ms left and a 16 ms
		// frame the position would be -6, so it is set to 0 and the end is reported.
		if (reverse)
		{
			*elapsed -= FrameTime();
			if (*elapsed <= 0.0F)
			{
				*elapsed = 0.0F;
				return (true);
			}
		}
		else
		{
			*elapsed += FrameTime();
			// The clamp keeps elapsed / duration at 1 or less for the callers that blend with it.
			// With a duration of 0 the first forward step already reports the end.
			if (*elapsed >= duration)
			{
				*elapsed = duration;
				return (true);
			}
		}

		return (false);
	}

	// Checks the item type before the downcast, so callers get null both for a missing item and
	// for one of another kind and need a single test.
	ImagePanelItem *ImageItem(PanelItem *item)
	{
		return (((item) && (item->GetItemType() == kPanelItemImage)) ? static_cast<ImagePanelItem *>(item) : nullptr);
	}

	TextPanelItem *TextItem(PanelItem *item)
	{
		return (((item) && (item->GetItemType() == kPanelItemText)) ? static_cast<TextPanelItem *>(item) : nullptr);
	}

	// The colour of an image, text, editable text or camera item's element, its stored colour left alone.
	void ShowItemColor(PanelItem *item, const ColorRGBA& color, bool allKinds)
	{
		// A mutator has no item until it is attached, so null is a normal case here.
		if (!item)
		{
			return;
		}

		// Item types outside these cases are left unchanged. The colour goes to the element and
		// not to the item, because Pulsate and Fade read the item's colour as the base of their
		// blend on the next frame; writing it back would make the blend compound.
		switch (item->GetItemType())
		{
			case kPanelItemImage:
				static_cast<ImagePanelItem *>(item)->GetImageElement()->SetQuadColor(color);
				break;

			case kPanelItemText:
				static_cast<TextPanelItem *>(item)->GetTextElement()->SetTextColor(color);
				break;

			case kPanelItemEditText:
			case kPanelItemCamera:
				// Pulsate passes false and so affects only image and text items; Fade passes true
				// and reaches these two kinds as well.
				if (allKinds)
				{
					Element *element = item->GetItemElement();
					// The element type decides the cast here, since the item type alone does not
					// tell which element it holds. What is not an image element is treated as
					// text.
					if (element->GetElementType() == kElementImage)
					{
						static_cast<ImageElement *>(element)->SetQuadColor(color);
					}
					else
					{
						static_cast<TextElement *>(element)->SetTextColor(color);
					}
				}

				break;
		}
	}

	// The corners (x, y) of vertices 0 to 3 of a rectangle from (x0, y0) to (x1, y1), top edge at y0.
	void RectangleTexcoords(float x0, float y0, float x1, float y1, float (&texcoord)[8])
	{
		// The vertices run from the (x0, y0) corner along the x0 side, across and back up the x1
		// side. Callers pass the larger v as y0, so the top edge of the quad gets the top of the
		// texture area. For (0, 1, 1, 0) the corners are (0,1), (0,0), (1,0), (1,1).
		texcoord[0] = x0; texcoord[1] = y0;
		texcoord[2] = x0; texcoord[3] = y1;
		texcoord[4] = x1; texcoord[5] = y1;
		texcoord[6] = x1; texcoord[7] = y0;
	}

	// A scroll or turn position kept within -1 to 1.
	float Wrap(float value)
	{
		if (value > 1.0F)
		{
			value -= 1.0F;
		}
		else if (value < -1.0F)
		{
			value += 1.0F;
		}

		return (value);
	}
	// Titles come from the string table under 'MUTR', then the kind, then the setting, so a new
	// setting needs an entry on that path.
	const char *MutatorTitle(Type kind, Type identifier)
	{
		return (InterfaceMgr::GetEngineString(StringID('MUTR', kind, identifier)));
	}

	// One level deeper than MutatorTitle, for the entries of a menu setting.
	const char *MutatorItemTitle(Type kind, Type identifier, Type item)
	{
		return (InterfaceMgr::GetEngineString(StringID('MUTR', kind, identifier, item)));
	}

	// The settings of the kinds: a heading, flag bits, numbers shown as text.
	Setting *KindHeading(Type kind)
	{
		return (new HeadingSetting(kind, MutatorTitle(kind, 'SETT')));
	}

	// The setting carries only one bit of the flags; TakeFlag is its counterpart and puts that bit
	// back without touching the others.
	Setting *FlagSetting(Type kind, Type identifier, uint32 flags, uint32 bit)
	{
		return (new BooleanSetting(identifier, (flags & bit) != 0, MutatorTitle(kind, identifier)));
	}

	Setting *NumberSetting(Type kind, Type identifier, float value)
	{
		return (new TextSetting(identifier, value, MutatorTitle(kind, identifier)));
	}

	// The key filter and the length limit act while the user types; the lower bound of 1 is
	// applied later by CountValue.
	Setting *CountSetting(Type kind, Type identifier, int32 value, int32 maxLength)
	{
		return (new TextSetting(identifier, String<15>(value), MutatorTitle(kind, identifier), maxLength, &EditableTextElement::NumberKeyFilter));
	}

	// The parsed number of a text setting, or the value given for a setting of another kind.
	float NumberValue(const Setting *setting, float value)
	{
		// The fallback has to be given in the units shown to the user, because callers convert the
		// result back. A scroll speed of 0.01 is passed as 10 and multiplied by 0.001 again, so a
		// setting of the wrong kind leaves the field as it was, apart from rounding.
		return ((setting->GetSettingType() == 'TEXT') ? Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText()) : value);
	}

	// A count of at least 1.
	int32 CountValue(const Setting *setting, int32 value)
	{
		if (setting->GetSettingType() != 'TEXT')
		{
			return (value);
		}

		// An entry of 0 or a negative number becomes 1. The frame grid is divided by these counts,
		// so a 0 must not get through.
		return (std::max(Text::StringToInteger(static_cast<const TextSetting *>(setting)->GetText()), 1));
	}

	// A setting of another type leaves the flags as they are.
	void TakeFlag(const Setting *setting, uint32 bit, uint32 *flags)
	{
		if (setting->GetSettingType() == 'BOOL')
		{
			*flags = (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()) ? (*flags | bit) : (*flags & ~bit);
		}
	}

	void TakeColor(const Setting *setting, ColorRGBA *color)
	{
		if (setting->GetSettingType() == 'COLR')
		{
			*color = static_cast<const ColorSetting *>(setting)->GetColor();
		}
	}
}

// The item pointer starts null and the key starts at 0, which Pack treats as having no key.
Mutator::Mutator(uint32 type) : mutatorType(type), mutatorKey(0), mutatorFlags(0), panelItem(nullptr)
{
}

// The copy is neither in a list nor attached to an item, whatever the source is. The finished flag
// is dropped so that a copy of a completed mutator can run again; the disabled and reverse flags
// are kept.
Mutator::Mutator(const Mutator& mutator) : ListElement<Mutator>(), Packable(), Configurable(), mutatorType(mutator.mutatorType), mutatorKey(mutator.mutatorKey), mutatorFlags(mutator.mutatorFlags & ~kMutatorFinished), panelItem(nullptr)
{
}

Mutator::~Mutator()
{
}

// Scale, fade, ticker and animate build on this to restart when they are enabled. Code here that
// writes mutatorFlags directly, such as Unpack and SetSetting, bypasses that restart.
void Mutator::SetMutatorFlags(uint32 flags)
{
	mutatorFlags = flags;
}

void Mutator::Preprocess(void)
{
}

void Mutator::Move(void)
{
}

// Clears only the finished flag. Kinds that can finish call this first and then rewind their own
// position.
void Mutator::Reset(void)
{
	mutatorFlags &= ~kMutatorFinished;
}

// Kept apart from Pack because the type has to be known before an object of the right kind exists
// to unpack the rest.
void Mutator::PackType(Packer& data) const
{
	data << mutatorType;
}

void Mutator::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{'FLAG', 4} << mutatorFlags;
	// The key is written only when set. A reader that finds no 'MKEY' chunk keeps the value it
	// already has, which is 0 in a new object.
	if (mutatorKey != 0)
	{
		data << ChunkHeader{'MKEY', 4} << mutatorKey;
	}

	// Ends the base's list. A kind writes a second list after it, so tags such as 'FLAG' can
	// appear in both without being confused.
	data << TerminatorChunk;
}

// Consumes just the base's chunk list. A kind must call this before it reads its own list, or it
// would take the base's chunks for its own.
void Mutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Mutator::UnpackChunk, data, unpackFlags);
}

// Returns false for a tag it does not know, which tells the list reader that the data was not
// consumed.
bool Mutator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'FLAG':
			data >> mutatorFlags;
			return (true);

		case 'MKEY':
			data >> mutatorKey;
			return (true);
	}

	return (false);
}

// The kinds' counts include these four, and their own indices start at 4. Adding a base setting
// means moving the indices and counts of the kinds that have settings.
int32 Mutator::GetSettingCount(void) const
{
	return (4);
}

Setting *Mutator::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (new HeadingSetting('MUTR', InterfaceMgr::GetEngineString(StringID('MUTR', 'SETT'))));
		case 1:
			// The key is edited as text of up to four characters, matching the four bytes of a
			// type code.
			return (new TextSetting('IDNT', Text::TypeToString(mutatorKey), InterfaceMgr::GetEngineString(StringID('MUTR', 'IDNT')), 4));
		case 2:
			return (new BooleanSetting('DSAB', (mutatorFlags & kMutatorDisabled) != 0, InterfaceMgr::GetEngineString(StringID('MUTR', 'DSAB'))));
		case 3:
			return (new BooleanSetting('RVRS', (mutatorFlags & kMutatorReverse) != 0, InterfaceMgr::GetEngineString(StringID('MUTR', 'RVRS'))));
	}

	// Reached for an index outside 0 to 3, including one that a kind did not handle and passed on.
	return (nullptr);
}

void Mutator::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	// Identifier and setting type are both checked before the cast, so a setting with a known
	// identifier but another type is ignored.
	if ((identifier == 'IDNT') && (setting->GetSettingType() == 'TEXT'))
	{
		mutatorKey = Text::StringToType(static_cast<const TextSetting *>(setting)->GetText());
	}
	else if (((identifier == 'DSAB') || (identifier == 'RVRS')) && (setting->GetSettingType() == 'BOOL'))
	{
		// The bit is changed directly and not through SetMutatorFlags, so editing a setting
		// neither restarts the effect nor extends the panel's animation time.
		uint32 bit = (identifier == 'DSAB') ? kMutatorDisabled : kMutatorReverse;
		if (static_cast<const BooleanSetting *>(setting)->GetBooleanValue())
		{
			mutatorFlags |= bit;
		}
		else
		{
			mutatorFlags &= ~bit;
		}
	}
}

Mutator *Mutator::New(uint32 type)
{
	// The registry constructs from a packed stream, so the type is wrapped in a four-byte one, the
	// same form that PackType writes. The buffer was filled on this machine, hence the native
	// order.
	uint32 buffer = type;
	Unpacker data(&buffer, 4, kPackNativeOrder, 0);
	return (Registrable<Mutator, MutatorRegistration>::Construct(data, 0));
}

// The default accepts any item. Kinds that work on particular items replace it with a test of the
// item type.
bool Mutator::ValidPanelItem(const PanelItem *)
{
	return (true);
}

void Mutator::RegisterStandardMutators(void)
{
	// Function-local statics are constructed on the first call and live until the program ends, so
	// calling this again does not construct them twice.
	static MutatorReg<PulsateMutator> pulsateRegistration(kMutatorPulsate, nullptr);
	static MutatorReg<RandomizeMutator> randomizeRegistration(kMutatorRandomize, nullptr);
	static MutatorReg<ScrollMutator> scrollRegistration(kMutatorScroll, nullptr);
	static MutatorReg<RotateMutator> rotateRegistration(kMutatorRotate, nullptr);
	static MutatorReg<ScaleMutator> scaleRegistration(kMutatorScale, nullptr);
	static MutatorReg<FadeMutator> fadeRegistration(kMutatorFade, nullptr);
	static MutatorReg<TickerMutator> tickerRegistration(kMutatorTicker, nullptr);
	static MutatorReg<AnimateMutator> animateRegistration(kMutatorAnimate, nullptr);

	// A new standard kind needs both a registration above and an entry here; without the entry it
	// would get no display name.
	MutatorRegistration *registration[8] = {&pulsateRegistration, &randomizeRegistration, &scrollRegistration, &rotateRegistration, &scaleRegistration, &fadeRegistration, &tickerRegistration, &animateRegistration};
	for (MutatorRegistration *r : registration)
	{
		r->SetDisplayName(InterfaceMgr::GetEngineString(StringID('MUTR', r->GetType())));
	}
}

// Pulsate

PulsateMutator::PulsateMutator() : Mutator(kMutatorPulsate), pulseColor(1.0F, 1.0F, 1.0F, 1.0F), waveMode(kWaveSquare), frequency(0.001F), phase(0.0F), cyclePosition(0.0F)
{
}

// Copies the setup but starts the cycle afresh; scale, fade, ticker and animate copies also go
// back to their start.
PulsateMutator::PulsateMutator(const PulsateMutator& mutator) : Mutator(mutator), pulseColor(mutator.pulseColor), waveMode(mutator.waveMode), frequency(mutator.frequency), phase(mutator.phase), cyclePosition(0.0F)
{
}

Mutator *PulsateMutator::Replicate(void) const
{
	return (new PulsateMutator(*this));
}

void PulsateMutator::Move(void)
{
	// The phase is included in the sum for wrapping and taken off again below, so that
	// cyclePosition stays free of it and a changed phase takes effect on the next frame.
	float t = phase + cyclePosition + FrameTime() * frequency;
	// Keeps the fraction however long the frame was: 2.3 becomes 0.3. Exactly 1 is left as it is.
	if (t > 1.0F)
	{
		t = std::fmod(t, 1.0F);
	}
	else if (t < 0.0F)
	{
		// A negative phase can bring the sum below 0. It wraps from the top, so -0.25 becomes
		// 0.75.
		t = 1.0F - std::fmod(-t, 1.0F);
	}

	cyclePosition = t - phase;

	float v;
	if (waveMode == kWaveTriangle)
	{
		// Rises from 0 to 1 at the middle of the cycle and falls back: t of 0.25 gives 0.5, 0.5
		// gives 1 and 0.75 gives 0.5.
		v = 1.0F - 2.0F * std::fabs(t - 0.5F);
	}
	else if (waveMode == kWaveSine)
	{
		// A half wave in 128 steps.
		int32 i = (int32) (t * 128.0F) & 127;
		// The mask above keeps the index at 0 to 127, so t of 1 falls back to step 0. Squaring the
		// half wave gives a smooth rise and fall: step 32 gives 0.5 and step 64 gives 1.
		float s = std::sin(K::pi * (float) i / 128.0F);
		v = s * s;
	}
	else
	{
		// Square is also the fallback for an unknown mode: the item's own colour for the first
		// half of the cycle, the pulse colour for the second.
		v = (t > 0.5F) ? 1.0F : 0.0F;
	}

	PanelItem *item = GetPanelItem();
	if (item)
	{
		const ColorRGBA& c = item->GetItemColor();
		// A weight of 0 shows the item's colour and 1 the pulse colour, with alpha blended like
		// the rest. With v at 0.25, a red of 1 pulsing toward 0 shows 0.75.
		ColorRGBA color(pulseColor.red * v + c.red * (1.0F - v), pulseColor.green * v + c.green * (1.0F - v), pulseColor.blue * v + c.blue * (1.0F - v), pulseColor.alpha * v + c.alpha * (1.0F - v));
		ShowItemColor(item, color, false);
	}
}

// This kind does not call Finish, so only the cycle has to be rewound.
void PulsateMutator::Reset(void)
{
	cyclePosition = 0.0F;
}

// The current cycle position is saved with the setup, so a loaded pulse continues where it was.
void PulsateMutator::Pack(Packer& data, uint32 packFlags) const
{
	Mutator::Pack(data, packFlags);
	data << ChunkHeader{'COLR', 16} << pulseColor;
	data << ChunkHeader{'MODE', 4} << waveMode;
	data << ChunkHeader{'FREQ', 4} << frequency;
	data << ChunkHeader{'PHAS', 4} << phase;
	data << ChunkHeader{'STAT', 4} << cyclePosition;
	data << TerminatorChunk;
}

void PulsateMutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Mutator::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PulsateMutator::UnpackChunk, data, unpackFlags);
}

bool PulsateMutator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'COLR':
			data >> pulseColor;
			return (true);
		case 'MODE':
			data >> waveMode;
			return (true);
		case 'FREQ':
			data >> frequency;
			return (true);
		case 'PHAS':
			data >> phase;
			return (true);
		case 'STAT':
			data >> cyclePosition;
			return (true);
	}

	return (false);
}

// Randomize

RandomizeMutator::RandomizeMutator() : Mutator(kMutatorRandomize)
{
}

Mutator *RandomizeMutator::Replicate(void) const
{
	return (new RandomizeMutator(*this));
}

void RandomizeMutator::Move(void)
{
	ImagePanelItem *item = ImageItem(GetPanelItem());
	if (item)
	{
		// A new corner is drawn on each call, so the image jumps every time it moves. The size of
		// the texture area stays at the item's texture scale.
		float a = Math::RandomFloat(1.0F);
		float b = Math::RandomFloat(1.0F);
		const Vector2D& scale = item->GetTextureScale();
		float texcoord[8];
		RectangleTexcoords(a, b + scale.y, a + scale.x, b, texcoord);
		item->SetTexcoords(texcoord);
	}
}

bool RandomizeMutator::ValidPanelItem(const PanelItem *item)
{
	return (item->GetItemType() == kPanelItemImage);
}

// Scroll

ScrollMutator::ScrollMutator() : Mutator(kMutatorScroll), scrollSpeed(0.01F, 0.01F), scrollPosition(0.0F, 0.0F)
{
}

Mutator *ScrollMutator::Replicate(void) const
{
	return (new ScrollMutator(*this));
}

void ScrollMutator::Move(void)
{
	ImagePanelItem *item = ImageItem(GetPanelItem());
	// The size is a divisor below, so an item without width or height is skipped and its scroll
	// position stands still.
	if ((!item) || (item->GetItemWidth() == 0.0F) || (item->GetItemHeight() == 0.0F))
	{
		return;
	}

	// The speed is in item units per millisecond and is turned into texture units. At 0.01 on an
	// item 100 wide, one second scrolls by 0.1 of the texture.
	float ux = scrollSpeed.x / item->GetItemWidth();
	float uy = scrollSpeed.y / item->GetItemHeight();
	if (GetMutatorFlags() & kMutatorReverse)
	{
		ux = -ux;
		uy = -uy;
	}

	float dt = FrameTime();
	// Wrapping moves the position by a whole texture, which looks the same on a repeating texture
	// and keeps the number small enough to stay precise.
	scrollPosition.x = Wrap(scrollPosition.x + dt * ux);
	scrollPosition.y = Wrap(scrollPosition.y + dt * uy);

	const Vector2D& offset = item->GetTextureOffset();
	const Vector2D& scale = item->GetTextureScale();
	// Subtracting makes a positive x speed move the image to the right: the left edge then shows
	// texels from further left.
	float p = offset.x - scrollPosition.x;
	float q = offset.y - scrollPosition.y;
	float texcoord[8];
	RectangleTexcoords(p, q + scale.y, p + scale.x, q, texcoord);
	item->SetTexcoords(texcoord);
}

void ScrollMutator::Reset(void)
{
	scrollPosition.Set(0.0F, 0.0F);
}

void ScrollMutator::Pack(Packer& data, uint32 packFlags) const
{
	Mutator::Pack(data, packFlags);
	// Position and speed share one 16-byte chunk, so UnpackChunk has to read the four floats in
	// exactly this order.
	data << ChunkHeader{'STAT', 16} << scrollPosition.x << scrollPosition.y << scrollSpeed.x << scrollSpeed.y;
	data << TerminatorChunk;
}

void ScrollMutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Mutator::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ScrollMutator::UnpackChunk, data, unpackFlags);
}

bool ScrollMutator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType == 'STAT')
	{
		data >> scrollPosition.x >> scrollPosition.y >> scrollSpeed.x >> scrollSpeed.y;
		return (true);
	}

	return (false);
}

bool ScrollMutator::ValidPanelItem(const PanelItem *item)
{
	return (item->GetItemType() == kPanelItemImage);
}

// Rotate

RotateMutator::RotateMutator() : Mutator(kMutatorRotate), rotationSpeed(0.001F), rotationAngle(0.0F)
{
}

RotateMutator::RotateMutator(const RotateMutator& mutator) : Mutator(mutator), rotationSpeed(mutator.rotationSpeed), rotationAngle(0.0F)
{
}

Mutator *RotateMutator::Replicate(void) const
{
	return (new RotateMutator(*this));
}

void RotateMutator::Move(void)
{
	ImagePanelItem *item = ImageItem(GetPanelItem());
	if (!item)
	{
		return;
	}

	float speed = (GetMutatorFlags() & kMutatorReverse) ? -rotationSpeed : rotationSpeed;
	// The angle is in turns, not radians. The default speed of 0.001 is one turn per second, and
	// the forward direction lowers the angle.
	rotationAngle = Wrap(rotationAngle - FrameTime() * speed);

	float theta = rotationAngle * K::two_pi;
	float c = std::cos(theta);
	float s = std::sin(theta);

	const Vector2D& o = item->GetTextureOffset();
	const Vector2D& sc = item->GetTextureScale();
	// The corners turn about the middle of the texture area, so the centre of the image stays in
	// place.
	float cx = o.x + sc.x * 0.5F;
	float cy = o.y + sc.y * 0.5F;
	float texcoord[8];
	RectangleTexcoords(o.x, o.y + sc.y, o.x + sc.x, o.y, texcoord);
	for (int32 k = 0; k < 4; k++)
	{
		// Each corner is computed afresh from the unrotated rectangle, so rounding errors do not
		// build up from frame to frame. Both x and y are taken before either is overwritten. At a
		// quarter turn with a scale of 1, the corner (-0.5, 0.5) from the centre becomes (-0.5,
		// -0.5).
		float x = texcoord[k * 2] - cx;
		float y = texcoord[k * 2 + 1] - cy;
		texcoord[k * 2] = cx + c * x - s * y;
		texcoord[k * 2 + 1] = cy + s * x + c * y;
	}

	item->SetTexcoords(texcoord);
}

void RotateMutator::Reset(void)
{
	rotationAngle = 0.0F;
}

void RotateMutator::Pack(Packer& data, uint32 packFlags) const
{
	Mutator::Pack(data, packFlags);
	data << ChunkHeader{'STAT', 8} << rotationAngle << rotationSpeed;
	data << TerminatorChunk;
}

void RotateMutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Mutator::Unpack(data, unpackFlags);
	UnpackChunkList(this, &RotateMutator::UnpackChunk, data, unpackFlags);
}

bool RotateMutator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType == 'STAT')
	{
		data >> rotationAngle >> rotationSpeed;
		return (true);
	}

	return (false);
}

bool RotateMutator::ValidPanelItem(const PanelItem *item)
{
	return (item->GetItemType() == kPanelItemImage);
}

// Scale

ScaleMutator::ScaleMutator() : Mutator(kMutatorScale), scaleFlags(0), startScale(1.0F, 1.0F), endScale(2.0F, 2.0F), duration(1000.0F), elapsed(0.0F)
{
}

ScaleMutator::ScaleMutator(const ScaleMutator& mutator) : Mutator(mutator), scaleFlags(mutator.scaleFlags), startScale(mutator.startScale), endScale(mutator.endScale), duration(mutator.duration)
{
	// The base copy constructor has already run, so the reverse flag is the source's. A reverse
	// run starts at the full duration and counts down.
	elapsed = (GetMutatorFlags() & kMutatorReverse) ? duration : 0.0F;
}

Mutator *ScaleMutator::Replicate(void) const
{
	return (new ScaleMutator(*this));
}

void ScaleMutator::Apply(void)
{
	ImagePanelItem *item = ImageItem(GetPanelItem());
	if (!item)
	{
		return;
	}

	// A zero duration shows the end at once.
	float t = (duration > 0.0F) ? elapsed / duration : 1.0F;
	// At t of 0.25, a scale from 1 to 2 gives 1.25. The result multiplies the item's own size,
	// which is not changed, so repeated calls do not accumulate.
	float sx = startScale.x * (1.0F - t) + endScale.x * t;
	float sy = startScale.y * (1.0F - t) + endScale.y * t;
	float w = item->GetItemWidth() * sx;
	float h = item->GetItemHeight() * sy;

	ImageElement *element = item->GetImageElement();
	element->SetElementSize(w, h);
	// Without the flags the quad grows from its origin. With kScaleKeepRight the offset takes up
	// the difference: an item 100 wide shown at 150 is moved by -50, so its right edge stays at
	// 100.
	element->SetQuadOffset(Vector3D((scaleFlags & kScaleKeepRight) ? item->GetItemWidth() - w : 0.0F, (scaleFlags & kScaleKeepBottom) ? item->GetItemHeight() - h : 0.0F, 0.0F));

	// The texture area grows by the same factors as the quad, so the image keeps its size on
	// screen and more or less of it shows, where it would otherwise stretch.
	if (scaleFlags & kScaleTexcoords)
	{
		const Vector2D& o = item->GetTextureOffset();
		float tx = item->GetTextureScale().x * sx;
		float ty = item->GetTextureScale().y * sy;
		float texcoord[8];
		RectangleTexcoords(o.x, 1.0F - o.y, o.x + tx, 1.0F - o.y - ty, texcoord);
		item->SetTexcoords(texcoord);
	}
}

void ScaleMutator::SetMutatorFlags(uint32 flags)
{
	Mutator::SetMutatorFlags(flags);
	// Switching off or marking as finished is only stored; the code below is for a mutator that is
	// to run.
	if (flags & (kMutatorDisabled | kMutatorFinished))
	{
		return;
	}

	PanelItem *item = GetPanelItem();
	if ((item) && (item->GetPanelController()))
	{
		// Reports the whole duration to the panel's controller, even when the position is not
		// rewound below.
		item->GetPanelController()->ExtendAnimationTime(duration);
	}

	if (scaleFlags & kScaleRestart)
	{
		// Uses the flags passed in, so a direction changed in this same call picks the right end
		// to start from.
		elapsed = (flags & kMutatorReverse) ? duration : 0.0F;
	}
}

// Shows the starting state before the first Move, so the item does not appear at its unscaled size
// first.
void ScaleMutator::Preprocess(void)
{
	Apply();
}

void ScaleMutator::Move(void)
{
	if (StepElapsed(&elapsed, duration, (GetMutatorFlags() & kMutatorReverse) != 0))
	{
		Finish();
	}

	// Runs after the step even when it was the last one, so the exact end scale is shown.
	Apply();
}

void ScaleMutator::Reset(void)
{
	Mutator::Reset();
	// Rewinds whether or not kScaleRestart is set; that flag matters only in SetMutatorFlags.
	elapsed = (GetMutatorFlags() & kMutatorReverse) ? duration : 0.0F;
	Apply();
}

void ScaleMutator::Pack(Packer& data, uint32 packFlags) const
{
	Mutator::Pack(data, packFlags);
	// The same tag as in the base's list. It is read by this kind's own UnpackChunk, because the
	// base's list has been ended by its terminator.
	data << ChunkHeader{'FLAG', 4} << scaleFlags;
	data << ChunkHeader{'STAT', 24} << startScale.x << startScale.y << endScale.x << endScale.y << elapsed << duration;
	data << TerminatorChunk;
}

void ScaleMutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Mutator::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ScaleMutator::UnpackChunk, data, unpackFlags);
}

bool ScaleMutator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'FLAG':
			data >> scaleFlags;
			return (true);
		case 'STAT':
			data >> startScale.x >> startScale.y >> endScale.x >> endScale.y >> elapsed >> duration;
			return (true);
	}

	return (false);
}

bool ScaleMutator::ValidPanelItem(const PanelItem *item)
{
	return (item->GetItemType() == kPanelItemImage);
}

// Fade

FadeMutator::FadeMutator() : Mutator(kMutatorFade), fadeFlags(0), fadeColor(0.0F, 0.0F, 0.0F, 1.0F), duration(1000.0F), elapsed(0.0F)
{
}

FadeMutator::FadeMutator(const FadeMutator& mutator) : Mutator(mutator), fadeFlags(mutator.fadeFlags), fadeColor(mutator.fadeColor), duration(mutator.duration)
{
	elapsed = (GetMutatorFlags() & kMutatorReverse) ? duration : 0.0F;
}

Mutator *FadeMutator::Replicate(void) const
{
	return (new FadeMutator(*this));
}

void FadeMutator::Apply(void)
{
	PanelItem *item = GetPanelItem();
	if (!item)
	{
		return;
	}

	// A duration of 0 shows the fade colour at once and avoids the division.
	float t = (duration > 0.0F) ? elapsed / duration : 1.0F;
	const ColorRGBA& c = item->GetItemColor();
	// Starts at the item's own colour and ends at the fade colour. Halfway, an alpha of 1 fading
	// to 0 shows 0.5.
	ColorRGBA color(fadeColor.red * t + c.red * (1.0F - t), fadeColor.green * t + c.green * (1.0F - t), fadeColor.blue * t + c.blue * (1.0F - t), fadeColor.alpha * t + c.alpha * (1.0F - t));
	ShowItemColor(item, color, true);
}

void FadeMutator::SetMutatorFlags(uint32 flags)
{
	Mutator::SetMutatorFlags(flags);
	if (flags & (kMutatorDisabled | kMutatorFinished))
	{
		return;
	}

	PanelItem *item = GetPanelItem();
	if ((item) && (item->GetPanelController()))
	{
		item->GetPanelController()->ExtendAnimationTime(duration);
	}

	if (fadeFlags & kFadeRestart)
	{
		elapsed = (flags & kMutatorReverse) ? duration : 0.0F;
		// A forward fade with this flag left the item disabled when it ended, so a restart has to
		// enable it again or the fade would run on a disabled item. Items with an edit override
		// keep their flags.
		if ((fadeFlags & kFadeDisableItem) && (item) && (item->GetEditOverride() == 0))
		{
			item->SetItemFlags(item->GetItemFlags() & ~kPanelItemDisabled);
		}
	}
}

void FadeMutator::Preprocess(void)
{
	Apply();
}

void FadeMutator::Move(void)
{
	bool reverse = ((GetMutatorFlags() & kMutatorReverse) != 0);
	if (StepElapsed(&elapsed, duration, reverse))
	{
		Finish();

		// Only a forward fade that ends disables its item.
		PanelItem *item = GetPanelItem();
		if ((!reverse) && (fadeFlags & kFadeDisableItem) && (item) && (item->GetEditOverride() == 0))
		{
			item->SetItemFlags(item->GetItemFlags() | kPanelItemDisabled);
		}
	}

	// Comes after the item may have been disabled, so the element holds the final colour in either
	// case.
	Apply();
}

void FadeMutator::Reset(void)
{
	Mutator::Reset();
	elapsed = (GetMutatorFlags() & kMutatorReverse) ? duration : 0.0F;
	Apply();
}

void FadeMutator::Pack(Packer& data, uint32 packFlags) const
{
	Mutator::Pack(data, packFlags);
	data << ChunkHeader{'FLAG', 4} << fadeFlags;
	data << ChunkHeader{'STAT', 24} << fadeColor << elapsed << duration;
	data << TerminatorChunk;
}

void FadeMutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Mutator::Unpack(data, unpackFlags);
	UnpackChunkList(this, &FadeMutator::UnpackChunk, data, unpackFlags);
}

bool FadeMutator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'FLAG':
			data >> fadeFlags;
			return (true);
		case 'STAT':
			data >> fadeColor >> elapsed >> duration;
			return (true);
	}

	return (false);
}

bool FadeMutator::ValidPanelItem(const PanelItem *item)
{
	// The same four types that ShowItemColor handles when called for all kinds; a type added here
	// needs a case there too.
	uint32 type = item->GetItemType();
	return ((type == kPanelItemCamera) || (type == kPanelItemEditText) || (type == kPanelItemImage) || (type == kPanelItemText));
}

// Ticker

TickerMutator::TickerMutator() : Mutator(kMutatorTicker), tickerFlags(0), startPosition(0.0F), finishPosition(0.0F), tickerSpeed(0.001F), tickerPosition(0.0F)
{
}

TickerMutator::TickerMutator(const TickerMutator& mutator) : Mutator(mutator), tickerFlags(mutator.tickerFlags), startPosition(mutator.startPosition), finishPosition(mutator.finishPosition), tickerSpeed(mutator.tickerSpeed)
{
	// Start and finish are positions rather than times, so a reverse ticker begins at the finish
	// position.
	tickerPosition = (GetMutatorFlags() & kMutatorReverse) ? finishPosition : startPosition;
}

Mutator *TickerMutator::Replicate(void) const
{
	return (new TickerMutator(*this));
}

void TickerMutator::Apply(void)
{
	TextPanelItem *item = TextItem(GetPanelItem());
	if (item)
	{
		// Only the render offset of the text moves; the item keeps its place in the panel.
		item->GetTextElement()->SetTextRenderOffset(Vector3D(tickerPosition, 0.0F, 0.0F));
	}
}

void TickerMutator::SetMutatorFlags(uint32 flags)
{
	Mutator::SetMutatorFlags(flags);
	if ((!(flags & (kMutatorDisabled | kMutatorFinished))) && (tickerFlags & kTickerRestart))
	{
		tickerPosition = (flags & kMutatorReverse) ? finishPosition : startPosition;
	}
}

void TickerMutator::Preprocess(void)
{
	Apply();
}

void TickerMutator::Move(void)
{
	float lo = startPosition;
	float hi = finishPosition;
	bool down = ((GetMutatorFlags() & kMutatorReverse) != 0);
	// Start may lie above finish. The ends are swapped so that lo is the smaller one, and the
	// direction is flipped to match: from 100 to -200, a forward run moves down from 100.
	if (lo > hi)
	{
		lo = finishPosition;
		hi = startPosition;
		down = !down;
	}

	// Only the size of the speed counts. The direction comes from the two ends and the reverse
	// flag, so a negative speed does not turn the ticker round.
	float step = std::fabs(tickerSpeed) * FrameTime();
	float p;
	if (down)
	{
		p = tickerPosition - step;
		if (p <= lo)
		{
			if (tickerFlags & kTickerLoop)
			{
				// A looping ticker jumps to the opposite end and drops the overshoot, so each pass
				// starts at the exact end position.
				p = hi;
			}
			else
			{
				// Clamped before it is stored, so the text stops exactly at the end however long
				// the last frame was.
				p = lo;
				Finish();
			}
		}
	}
	else
	{
		p = tickerPosition + step;
		if (p >= hi)
		{
			if (tickerFlags & kTickerLoop)
			{
				p = lo;
			}
			else
			{
				p = hi;
				Finish();
			}
		}
	}

	tickerPosition = p;
	Apply();
}

void TickerMutator::Reset(void)
{
	Mutator::Reset();
	tickerPosition = (GetMutatorFlags() & kMutatorReverse) ? finishPosition : startPosition;
	Apply();
}

void TickerMutator::Pack(Packer& data, uint32 packFlags) const
{
	Mutator::Pack(data, packFlags);
	data << ChunkHeader{'FLAG', 4} << tickerFlags;
	data << ChunkHeader{'STAT', 16} << startPosition << finishPosition << tickerPosition << tickerSpeed;
	data << TerminatorChunk;
}

void TickerMutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Mutator::Unpack(data, unpackFlags);
	UnpackChunkList(this, &TickerMutator::UnpackChunk, data, unpackFlags);
}

bool TickerMutator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'FLAG':
			data >> tickerFlags;
			return (true);
		case 'STAT':
			data >> startPosition >> finishPosition >> tickerPosition >> tickerSpeed;
			return (true);
	}

	return (false);
}

bool TickerMutator::ValidPanelItem(const PanelItem *item)
{
	return (item->GetItemType() == kPanelItemText);
}

// Animate

AnimateMutator::AnimateMutator() : Mutator(kMutatorAnimate), animationFlags(0), frameColumns(1), frameRows(1), frameCount(1), frameRate(0.001F), framePosition(0.0F)
{
}

// The frame position starts at 0 even for a reversed source; Reset, or a restart through
// SetMutatorFlags, moves it to the last frame.
AnimateMutator::AnimateMutator(const AnimateMutator& mutator) : Mutator(mutator), animationFlags(mutator.animationFlags), frameColumns(mutator.frameColumns), frameRows(mutator.frameRows), frameCount(mutator.frameCount), frameRate(mutator.frameRate), framePosition(0.0F)
{
}

Mutator *AnimateMutator::Replicate(void) const
{
	return (new AnimateMutator(*this));
}

// Keeps the three counts at 1 or more. Apply divides by the columns and rows, and its clamp to
// frameCount - 1 needs at least one frame.
void AnimateMutator::SetFrameGrid(int32 columns, int32 rows, int32 count)
{
	frameColumns = std::max(columns, 1);
	frameRows = std::max(rows, 1);
	frameCount = std::max(count, 1);
}

void AnimateMutator::Apply(void)
{
	ImagePanelItem *item = ImageItem(GetPanelItem());
	if (!item)
	{
		return;
	}

	// The position runs from 0 up to and including frameCount, so the upper end has to be clamped
	// to the last frame: with 8 frames, 7.9 and 8 both show frame 7.
	int32 i = std::min(std::max((int32) framePosition, 0), frameCount - 1);
	int32 column = i % frameColumns;
	int32 row = i / frameColumns;
	float du = 1.0F / (float) frameColumns;
	float dv = 1.0F / (float) frameRows;
	float u = (float) column * du;
	// Frames are counted from the top left, row by row, while v grows upward. In a grid of 4 by 2,
	// frame 5 is column 1 of row 1 and covers u from 0.25 to 0.5 and v from 0.5 down to 0.
	float v = 1.0F - (float) row * dv;
	float texcoord[8];
	RectangleTexcoords(u, v, u + du, v - dv, texcoord);
	item->SetTexcoords(texcoord);
}

void AnimateMutator::SetMutatorFlags(uint32 flags)
{
	Mutator::SetMutatorFlags(flags);
	if ((!(flags & (kMutatorDisabled | kMutatorFinished))) && (animationFlags & kAnimateRestart))
	{
		// Reverse starts at frameCount, not frameCount - 1, so that the last frame is shown for
		// its full time.
		framePosition = (flags & kMutatorReverse) ? (float) frameCount : 0.0F;
	}
}

void AnimateMutator::Preprocess(void)
{
	Apply();
}

void AnimateMutator::Move(void)
{
	// The rate is in frames per millisecond and its sign is ignored; the reverse flag alone sets
	// the direction.
	float step = std::fabs(frameRate) * FrameTime();
	float count = (float) frameCount;
	if (GetMutatorFlags() & kMutatorReverse)
	{
		framePosition -= step;
		if (framePosition < 0.0F)
		{
			if (animationFlags & kAnimateLoop)
			{
				// The overshoot is kept so that the timing stays even: with 4 frames, -0.5 becomes
				// 3.5. If one step passes more than a whole cycle, the position stops at 0.
				framePosition = std::max(framePosition + count, 0.0F);
			}
			else
			{
				framePosition = 0.0F;
				Finish();
			}
		}
	}
	else
	{
		framePosition += step;
		if (framePosition >= count)
		{
			if (animationFlags & kAnimateLoop)
			{
				// With 4 frames, 4.25 becomes 0.25. After a very long step the result is held at
				// the count, which Apply shows as the last frame.
				framePosition = std::min(framePosition - count, count);
			}
			else
			{
				framePosition = count;
				Finish();
			}
		}
	}

	Apply();
}

void AnimateMutator::Reset(void)
{
	Mutator::Reset();
	framePosition = (GetMutatorFlags() & kMutatorReverse) ? (float) frameCount : 0.0F;
	Apply();
}

void AnimateMutator::Pack(Packer& data, uint32 packFlags) const
{
	Mutator::Pack(data, packFlags);
	data << ChunkHeader{'FLAG', 4} << animationFlags;
	data << ChunkHeader{'DATA', 12} << frameColumns << frameRows << frameCount;
	data << ChunkHeader{'FRAM', 4} << framePosition;
	data << ChunkHeader{'RATE', 4} << frameRate;
	data << TerminatorChunk;
}

void AnimateMutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Mutator::Unpack(data, unpackFlags);
	UnpackChunkList(this, &AnimateMutator::UnpackChunk, data, unpackFlags);
}

bool AnimateMutator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'FLAG':
			data >> animationFlags;
			return (true);
		case 'DATA':
		{
			int32 columns = 1, rows = 1, count = 1;
			data >> columns >> rows >> count;
			// Goes through the setter so that stored counts below 1 are raised to 1 before Apply
			// can divide by them.
			SetFrameGrid(columns, rows, count);
			return (true);
		}
		case 'FRAM':
			data >> framePosition;
			return (true);
		case 'RATE':
			data >> frameRate;
			return (true);
	}

	return (false);
}

bool AnimateMutator::ValidPanelItem(const PanelItem *item)
{
	return (item->GetItemType() == kPanelItemImage);
}

// Settings of the kinds, after the four of the base. Rates are shown per second and kept per millisecond.

int32 PulsateMutator::GetSettingCount(void) const
{
	return (9);
}

Setting *PulsateMutator::GetSetting(int32 index) const
{
	switch (index)
	{
		case 4:
			return (KindHeading(kMutatorPulsate));
		case 5:
			return (new ColorSetting('COLR', pulseColor, MutatorTitle('PULS', 'COLR'), MutatorTitle('PULS', 'PCOL'), 1));
		case 6:
		{
			// An unknown mode is shown as square, which is also how Move treats it. SetSetting
			// stores the chosen item's number as the mode, so the items below must stay in the
			// order of the wave constants.
			MenuSetting *menu = new MenuSetting('MODE', ((waveMode == kWaveTriangle) || (waveMode == kWaveSine)) ? waveMode : kWaveSquare, MutatorTitle('PULS', 'MODE'), 3);
			menu->SetItemTitle(0, MutatorItemTitle('PULS', 'MODE', 'SQAR'));
			menu->SetItemTitle(1, MutatorItemTitle('PULS', 'MODE', 'TRI '));
			menu->SetItemTitle(2, MutatorItemTitle('PULS', 'MODE', 'SINE'));
			return (menu);
		}
		case 7:
			return (NumberSetting(kMutatorPulsate, 'FREQ', frequency * 1000.0F));
		case 8:
			return (NumberSetting(kMutatorPulsate, 'PHAS', phase));
	}

	return (Mutator::GetSetting(index));
}

void PulsateMutator::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'COLR':
			TakeColor(setting, &pulseColor);
			break;

		case 'MODE':
			if (setting->GetSettingType() == 'MENU')
			{
				waveMode = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
			}

			break;

		case 'FREQ':
			// An entry of 0.5 cycles per second is kept as 0.0005 per millisecond. Negative
			// entries become 0, which holds the pulse still.
			frequency = std::max(NumberValue(setting, frequency * 1000.0F) * 0.001F, 0.0F);
			break;

		case 'PHAS':
			phase = NumberValue(setting, phase);
			break;

		default:
			Mutator::SetSetting(setting);
			break;
	}
}

int32 ScrollMutator::GetSettingCount(void) const
{
	return (7);
}

Setting *ScrollMutator::GetSetting(int32 index) const
{
	switch (index)
	{
		case 4:
			return (KindHeading(kMutatorScroll));
		case 5:
			return (NumberSetting(kMutatorScroll, 'SPDX', scrollSpeed.x * 1000.0F));
		case 6:
			return (NumberSetting(kMutatorScroll, 'SPDY', scrollSpeed.y * 1000.0F));
	}

	return (Mutator::GetSetting(index));
}

void ScrollMutator::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'SPDX':
			// Not limited to positive values: a negative speed scrolls the other way.
			scrollSpeed.x = NumberValue(setting, scrollSpeed.x * 1000.0F) * 0.001F;
			break;

		case 'SPDY':
			scrollSpeed.y = NumberValue(setting, scrollSpeed.y * 1000.0F) * 0.001F;
			break;

		default:
			Mutator::SetSetting(setting);
			break;
	}
}

int32 RotateMutator::GetSettingCount(void) const
{
	return (6);
}

Setting *RotateMutator::GetSetting(int32 index) const
{
	switch (index)
	{
		case 4:
			return (KindHeading(kMutatorRotate));
		case 5:
			return (NumberSetting(kMutatorRotate, 'SPED', rotationSpeed * 1000.0F));
	}

	// Indices 0 to 3 are answered by the base, which returns null for anything else.
	return (Mutator::GetSetting(index));
}

void RotateMutator::SetSetting(const Setting *setting)
{
	if (setting->GetSettingIdentifier() == 'SPED')
	{
		rotationSpeed = NumberValue(setting, rotationSpeed * 1000.0F) * 0.001F;
	}
	else
	{
		Mutator::SetSetting(setting);
	}
}

int32 ScaleMutator::GetSettingCount(void) const
{
	return (14);
}

Setting *ScaleMutator::GetSetting(int32 index) const
{
	switch (index)
	{
		case 4:
			return (KindHeading(kMutatorScale));
		case 5:
			return (FlagSetting(kMutatorScale, 'STRT', scaleFlags, kScaleRestart));
		case 6:
			return (FlagSetting(kMutatorScale, 'TEXC', scaleFlags, kScaleTexcoords));
		case 7:
			return (FlagSetting(kMutatorScale, 'FLPH', scaleFlags, kScaleKeepRight));
		case 8:
			return (FlagSetting(kMutatorScale, 'FLPV', scaleFlags, kScaleKeepBottom));
		case 9:
			return (NumberSetting(kMutatorScale, 'XSC1', startScale.x));
		case 10:
			return (NumberSetting(kMutatorScale, 'YSC1', startScale.y));
		case 11:
			return (NumberSetting(kMutatorScale, 'XSC2', endScale.x));
		case 12:
			return (NumberSetting(kMutatorScale, 'YSC2', endScale.y));
		case 13:
			// Durations are shown in seconds and kept in milliseconds, so the default of 1000
			// appears as 1.
			return (NumberSetting(kMutatorScale, 'TIME', duration * 0.001F));
	}

	return (Mutator::GetSetting(index));
}

void ScaleMutator::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'STRT':
			TakeFlag(setting, kScaleRestart, &scaleFlags);
			break;
		case 'TEXC':
			TakeFlag(setting, kScaleTexcoords, &scaleFlags);
			break;
		case 'FLPH':
			TakeFlag(setting, kScaleKeepRight, &scaleFlags);
			break;
		case 'FLPV':
			TakeFlag(setting, kScaleKeepBottom, &scaleFlags);
			break;
		case 'XSC1':
			startScale.x = NumberValue(setting, startScale.x);
			break;
		case 'YSC1':
			startScale.y = NumberValue(setting, startScale.y);
			break;
		case 'XSC2':
			endScale.x = NumberValue(setting, endScale.x);
			break;
		case 'YSC2':
			endScale.y = NumberValue(setting, endScale.y);
			break;
		case 'TIME':
			// Only the duration changes; the elapsed time stays, and the shown scale follows at
			// the next Apply.
			duration = NumberValue(setting, duration * 0.001F) * 1000.0F;
			break;
		default:
			// Identifiers that are not this kind's own go to the base, which handles the key and
			// the disabled and reverse flags.
			Mutator::SetSetting(setting);
			break;
	}
}

int32 FadeMutator::GetSettingCount(void) const
{
	return (9);
}

Setting *FadeMutator::GetSetting(int32 index) const
{
	switch (index)
	{
		case 4:
			return (KindHeading(kMutatorFade));
		case 5:
			return (FlagSetting(kMutatorFade, 'STRT', fadeFlags, kFadeRestart));
		case 6:
			return (new ColorSetting('COLR', fadeColor, MutatorTitle('FADE', 'CPIK'), MutatorTitle('FADE', 'COLR'), 1));
		case 7:
			return (NumberSetting(kMutatorFade, 'TIME', duration * 0.001F));
		case 8:
			return (FlagSetting(kMutatorFade, 'FHID', fadeFlags, kFadeDisableItem));
	}

	return (Mutator::GetSetting(index));
}

void FadeMutator::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'STRT':
			TakeFlag(setting, kFadeRestart, &fadeFlags);
			break;
		case 'COLR':
			TakeColor(setting, &fadeColor);
			break;
		case 'TIME':
			duration = NumberValue(setting, duration * 0.001F) * 1000.0F;
			break;
		case 'FHID':
			TakeFlag(setting, kFadeDisableItem, &fadeFlags);
			break;
		default:
			Mutator::SetSetting(setting);
			break;
	}
}

int32 TickerMutator::GetSettingCount(void) const
{
	return (10);
}

Setting *TickerMutator::GetSetting(int32 index) const
{
	switch (index)
	{
		case 4:
			return (KindHeading(kMutatorTicker));
		case 5:
			return (FlagSetting(kMutatorTicker, 'STRT', tickerFlags, kTickerRestart));
		case 6:
			return (FlagSetting(kMutatorTicker, 'LOOP', tickerFlags, kTickerLoop));
		case 7:
			// Titled as the restart flag, but with its own identifier, so that editing it moves the start.
			return (new TextSetting(kTickerStartSetting, startPosition, MutatorTitle('TICK', 'STRT')));
		case 8:
			return (NumberSetting(kMutatorTicker, 'FNSH', finishPosition));
		case 9:
			return (NumberSetting(kMutatorTicker, 'SPED', tickerSpeed * 1000.0F));
	}

	return (Mutator::GetSetting(index));
}

void TickerMutator::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'STRT':
			TakeFlag(setting, kTickerRestart, &tickerFlags);
			break;
		case 'LOOP':
			TakeFlag(setting, kTickerLoop, &tickerFlags);
			break;
		case kTickerStartSetting:
			startPosition = NumberValue(setting, startPosition);
			break;
		case 'FNSH':
			finishPosition = NumberValue(setting, finishPosition);
			break;
		case 'SPED':
			tickerSpeed = NumberValue(setting, tickerSpeed * 1000.0F) * 0.001F;
			break;
		default:
			Mutator::SetSetting(setting);
			break;
	}
}

int32 AnimateMutator::GetSettingCount(void) const
{
	return (11);
}

Setting *AnimateMutator::GetSetting(int32 index) const
{
	switch (index)
	{
		case 4:
			return (KindHeading(kMutatorAnimate));
		case 5:
			return (FlagSetting(kMutatorAnimate, 'STRT', animationFlags, kAnimateRestart));
		case 6:
			return (FlagSetting(kMutatorAnimate, 'LOOP', animationFlags, kAnimateLoop));
		case 7:
			// At most three digits can be typed for columns and rows, and four for the total.
			return (CountSetting(kMutatorAnimate, 'XCNT', frameColumns, 3));
		case 8:
			return (CountSetting(kMutatorAnimate, 'YCNT', frameRows, 3));
		case 9:
			return (CountSetting(kMutatorAnimate, 'TOTL', frameCount, 4));
		case 10:
			return (NumberSetting(kMutatorAnimate, 'RATE', frameRate * 1000.0F));
	}

	return (Mutator::GetSetting(index));
}

void AnimateMutator::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'STRT':
			TakeFlag(setting, kAnimateRestart, &animationFlags);
			break;
		case 'LOOP':
			TakeFlag(setting, kAnimateLoop, &animationFlags);
			break;
		case 'XCNT':
			// These fields are set without SetFrameGrid, so the lower bound of 1 comes from
			// CountValue here.
			frameColumns = CountValue(setting, frameColumns);
			break;
		case 'YCNT':
			frameRows = CountValue(setting, frameRows);
			break;
		case 'TOTL':
			frameCount = CountValue(setting, frameCount);
			break;
		case 'RATE':
			frameRate = NumberValue(setting, frameRate * 1000.0F) * 0.001F;
			break;
		default:
			Mutator::SetSetting(setting);
			break;
	}
}
