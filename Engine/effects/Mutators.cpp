#include "effects/Mutators.h"
#include "core/StringTable.h"
#include "effects/PanelController.h"
#include "effects/PanelItems.h"
#include "core/Random.h"
#include "core/TimeMgr.h"
#include "interface/InterfaceMgr.h"

#include <algorithm>
#include <cmath>

using namespace Kz;

namespace
{
	float FrameTime(void)
	{
		return (TheTimeMgr->GetFloatGameDeltaTime());
	}

	// Moves a timed position by the frame time toward its end; true when it reached the end.
	bool StepElapsed(float *elapsed, float duration, bool reverse)
	{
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
			if (*elapsed >= duration)
			{
				*elapsed = duration;
				return (true);
			}
		}

		return (false);
	}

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
		if (!item)
		{
			return;
		}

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
				if (allKinds)
				{
					Element *element = item->GetItemElement();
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
}

Mutator::Mutator(uint32 type) : mutatorType(type), mutatorKey(0), mutatorFlags(0), panelItem(nullptr)
{
}

Mutator::Mutator(const Mutator& mutator) : ListElement<Mutator>(), Packable(), Configurable(), mutatorType(mutator.mutatorType), mutatorKey(mutator.mutatorKey), mutatorFlags(mutator.mutatorFlags & ~kMutatorFinished), panelItem(nullptr)
{
}

Mutator::~Mutator()
{
}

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

void Mutator::Reset(void)
{
	mutatorFlags &= ~kMutatorFinished;
}

void Mutator::PackType(Packer& data) const
{
	data << mutatorType;
}

void Mutator::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{'FLAG', 4} << mutatorFlags;
	if (mutatorKey != 0)
	{
		data << ChunkHeader{'MKEY', 4} << mutatorKey;
	}

	data << TerminatorChunk;
}

void Mutator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Mutator::UnpackChunk, data, unpackFlags);
}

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
			return (new TextSetting('IDNT', Text::TypeToString(mutatorKey), InterfaceMgr::GetEngineString(StringID('MUTR', 'IDNT')), 4));
		case 2:
			return (new BooleanSetting('DSAB', (mutatorFlags & kMutatorDisabled) != 0, InterfaceMgr::GetEngineString(StringID('MUTR', 'DSAB'))));
		case 3:
			return (new BooleanSetting('RVRS', (mutatorFlags & kMutatorReverse) != 0, InterfaceMgr::GetEngineString(StringID('MUTR', 'RVRS'))));
	}

	return (nullptr);
}

void Mutator::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	if ((identifier == 'IDNT') && (setting->GetSettingType() == 'TEXT'))
	{
		mutatorKey = Text::StringToType(static_cast<const TextSetting *>(setting)->GetText());
	}
	else if (((identifier == 'DSAB') || (identifier == 'RVRS')) && (setting->GetSettingType() == 'BOOL'))
	{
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
	uint32 buffer = type;
	Unpacker data(&buffer, 4, kPackNativeOrder, 0);
	return (Registrable<Mutator, MutatorRegistration>::Construct(data, 0));
}

bool Mutator::ValidPanelItem(const PanelItem *)
{
	return (true);
}

void Mutator::RegisterStandardMutators(void)
{
	static MutatorReg<PulsateMutator> pulsateRegistration(kMutatorPulsate, nullptr);
	static MutatorReg<RandomizeMutator> randomizeRegistration(kMutatorRandomize, nullptr);
	static MutatorReg<ScrollMutator> scrollRegistration(kMutatorScroll, nullptr);
	static MutatorReg<RotateMutator> rotateRegistration(kMutatorRotate, nullptr);
	static MutatorReg<ScaleMutator> scaleRegistration(kMutatorScale, nullptr);
	static MutatorReg<FadeMutator> fadeRegistration(kMutatorFade, nullptr);
	static MutatorReg<TickerMutator> tickerRegistration(kMutatorTicker, nullptr);
	static MutatorReg<AnimateMutator> animateRegistration(kMutatorAnimate, nullptr);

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

PulsateMutator::PulsateMutator(const PulsateMutator& mutator) : Mutator(mutator), pulseColor(mutator.pulseColor), waveMode(mutator.waveMode), frequency(mutator.frequency), phase(mutator.phase), cyclePosition(0.0F)
{
}

Mutator *PulsateMutator::Replicate(void) const
{
	return (new PulsateMutator(*this));
}

void PulsateMutator::Move(void)
{
	float t = phase + cyclePosition + FrameTime() * frequency;
	if (t > 1.0F)
	{
		t = std::fmod(t, 1.0F);
	}
	else if (t < 0.0F)
	{
		t = 1.0F - std::fmod(-t, 1.0F);
	}

	cyclePosition = t - phase;

	float v;
	if (waveMode == kWaveTriangle)
	{
		v = 1.0F - 2.0F * std::fabs(t - 0.5F);
	}
	else if (waveMode == kWaveSine)
	{
		// A half wave in 128 steps.
		int32 i = (int32) (t * 128.0F) & 127;
		float s = std::sin(K::pi * (float) i / 128.0F);
		v = s * s;
	}
	else
	{
		v = (t > 0.5F) ? 1.0F : 0.0F;
	}

	PanelItem *item = GetPanelItem();
	if (item)
	{
		const ColorRGBA& c = item->GetItemColor();
		ColorRGBA color(pulseColor.red * v + c.red * (1.0F - v), pulseColor.green * v + c.green * (1.0F - v), pulseColor.blue * v + c.blue * (1.0F - v), pulseColor.alpha * v + c.alpha * (1.0F - v));
		ShowItemColor(item, color, false);
	}
}

void PulsateMutator::Reset(void)
{
	cyclePosition = 0.0F;
}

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
	if ((!item) || (item->GetItemWidth() == 0.0F) || (item->GetItemHeight() == 0.0F))
	{
		return;
	}

	float ux = scrollSpeed.x / item->GetItemWidth();
	float uy = scrollSpeed.y / item->GetItemHeight();
	if (GetMutatorFlags() & kMutatorReverse)
	{
		ux = -ux;
		uy = -uy;
	}

	float dt = FrameTime();
	scrollPosition.x = Wrap(scrollPosition.x + dt * ux);
	scrollPosition.y = Wrap(scrollPosition.y + dt * uy);

	const Vector2D& offset = item->GetTextureOffset();
	const Vector2D& scale = item->GetTextureScale();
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
	rotationAngle = Wrap(rotationAngle - FrameTime() * speed);

	float theta = rotationAngle * K::two_pi;
	float c = std::cos(theta);
	float s = std::sin(theta);

	const Vector2D& o = item->GetTextureOffset();
	const Vector2D& sc = item->GetTextureScale();
	float cx = o.x + sc.x * 0.5F;
	float cy = o.y + sc.y * 0.5F;
	float texcoord[8];
	RectangleTexcoords(o.x, o.y + sc.y, o.x + sc.x, o.y, texcoord);
	for (int32 k = 0; k < 4; k++)
	{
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
	float sx = startScale.x * (1.0F - t) + endScale.x * t;
	float sy = startScale.y * (1.0F - t) + endScale.y * t;
	float w = item->GetItemWidth() * sx;
	float h = item->GetItemHeight() * sy;

	ImageElement *element = item->GetImageElement();
	element->SetElementSize(w, h);
	element->SetQuadOffset(Vector3D((scaleFlags & kScaleKeepRight) ? item->GetItemWidth() - w : 0.0F, (scaleFlags & kScaleKeepBottom) ? item->GetItemHeight() - h : 0.0F, 0.0F));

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
	if (flags & (kMutatorDisabled | kMutatorFinished))
	{
		return;
	}

	PanelItem *item = GetPanelItem();
	if ((item) && (item->GetPanelController()))
	{
		item->GetPanelController()->ExtendAnimationTime(duration);
	}

	if (scaleFlags & kScaleRestart)
	{
		elapsed = (flags & kMutatorReverse) ? duration : 0.0F;
	}
}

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

	Apply();
}

void ScaleMutator::Reset(void)
{
	Mutator::Reset();
	elapsed = (GetMutatorFlags() & kMutatorReverse) ? duration : 0.0F;
	Apply();
}

void ScaleMutator::Pack(Packer& data, uint32 packFlags) const
{
	Mutator::Pack(data, packFlags);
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

	float t = (duration > 0.0F) ? elapsed / duration : 1.0F;
	const ColorRGBA& c = item->GetItemColor();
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
	uint32 type = item->GetItemType();
	return ((type == kPanelItemCamera) || (type == kPanelItemEditText) || (type == kPanelItemImage) || (type == kPanelItemText));
}

// Ticker

TickerMutator::TickerMutator() : Mutator(kMutatorTicker), tickerFlags(0), startPosition(0.0F), finishPosition(0.0F), tickerSpeed(0.001F), tickerPosition(0.0F)
{
}

TickerMutator::TickerMutator(const TickerMutator& mutator) : Mutator(mutator), tickerFlags(mutator.tickerFlags), startPosition(mutator.startPosition), finishPosition(mutator.finishPosition), tickerSpeed(mutator.tickerSpeed)
{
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
	if (lo > hi)
	{
		lo = finishPosition;
		hi = startPosition;
		down = !down;
	}

	float step = std::fabs(tickerSpeed) * FrameTime();
	float p;
	if (down)
	{
		p = tickerPosition - step;
		if (p <= lo)
		{
			if (tickerFlags & kTickerLoop)
			{
				p = hi;
			}
			else
			{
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

AnimateMutator::AnimateMutator(const AnimateMutator& mutator) : Mutator(mutator), animationFlags(mutator.animationFlags), frameColumns(mutator.frameColumns), frameRows(mutator.frameRows), frameCount(mutator.frameCount), frameRate(mutator.frameRate), framePosition(0.0F)
{
}

Mutator *AnimateMutator::Replicate(void) const
{
	return (new AnimateMutator(*this));
}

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

	int32 i = std::min(std::max((int32) framePosition, 0), frameCount - 1);
	int32 column = i % frameColumns;
	int32 row = i / frameColumns;
	float du = 1.0F / (float) frameColumns;
	float dv = 1.0F / (float) frameRows;
	float u = (float) column * du;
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
		framePosition = (flags & kMutatorReverse) ? (float) frameCount : 0.0F;
	}
}

void AnimateMutator::Preprocess(void)
{
	Apply();
}

void AnimateMutator::Move(void)
{
	float step = std::fabs(frameRate) * FrameTime();
	float count = (float) frameCount;
	if (GetMutatorFlags() & kMutatorReverse)
	{
		framePosition -= step;
		if (framePosition < 0.0F)
		{
			if (animationFlags & kAnimateLoop)
			{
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
