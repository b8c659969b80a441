/*
 * Keeps a flame's size, intensity, speed class and texture name in an object, and draws the flame
 * from it as a single quad. Preprocess gives the renderable pointers to the position and texture
 * coordinate arrays once; Render then rewrites the four positions in place for the current camera
 * and queues the renderable. ProcessObjectSettings carries the intensity and noise velocities from
 * the object to the fire attribute, and also runs at the end of Preprocess. Without an object the
 * node reports no bounds and draws nothing.
 */
#include "effects/FireEffect.h"
#include "core/Random.h"
#include "interface/Setting.h"
#include "world/Camera.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kFireChunkData			= 'DATA',
		kFireChunkParameters	= 'PARM',
		kFireChunkTexture		= 'TXTR'
	};

	// Depth is tested but not written, so nearer solid geometry hides the flame while the flame
	// blocks nothing drawn after it.
	constexpr uint32 kFireRenderState = kRenderStateDepthTest | kRenderStateDepthWritesOff;
	constexpr uint32 kFireBlendState = 0x11;
	constexpr uint32 kMaterialAlphaTest = 2;
}

FireEffectObject::FireEffectObject() : EffectObject(kEffectFire)
{
	fireRadius = 0.0F;
	fireHeight = 0.0F;
	fireIntensity = 0.0F;
	speedClass = 0;
	textureName[0] = 0;
}

FireEffectObject::FireEffectObject(float radius, float height, float intensity, int32 speed, const char *texture) : EffectObject(kEffectFire)
{
	fireRadius = radius;
	fireHeight = height;
	fireIntensity = intensity;
	speedClass = speed;
	CopyEffectTextureName(textureName, texture);
}

int32 FireEffectObject::GetObjectSize(float *size) const
{
	size[0] = fireRadius;
	size[1] = fireHeight;
	return (2);
}

void FireEffectObject::SetObjectSize(const float *size)
{
	fireRadius = size[0];
	fireHeight = size[1];
}

void FireEffectObject::Pack(Packer& data, uint32 packFlags) const
{
	EffectObject::Pack(data, packFlags);
	// Each header gives the byte count of what follows it: two 4-byte values make 8. UnpackChunk
	// has to read the same values in the same order.
	data << ChunkHeader{kFireChunkData, 8} << fireRadius << fireHeight;
	data << ChunkHeader{kFireChunkParameters, 8} << fireIntensity << speedClass;
	data << ChunkHeader{kFireChunkTexture, Packer::GetStringSize(textureName)};
	data.WriteString(textureName);
	data << TerminatorChunk;
}

void FireEffectObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	EffectObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &FireEffectObject::UnpackChunk, data, unpackFlags);
}

bool FireEffectObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kFireChunkData:

			ReadWhole(data, &fireRadius);
			ReadWhole(data, &fireHeight);
			return (true);

		case kFireChunkParameters:

			ReadWhole(data, &fireIntensity);
			ReadWhole(data, &speedClass);
			return (true);

		case kFireChunkTexture:

			ReadEffectTextureName(data, textureName);
			return (true);
	}

	return (false);
}

int32 FireEffectObject::GetCategorySettingCount(Type category) const
{
	return ((category == kEffectFire) ? 4 : 0);
}

Setting *FireEffectObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kEffectFire)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (NewHeadingSetting(kEffectFire, kEffectFire));

		case 1:

			// With bit 0 of flags set this entry is null although the count stays 4, so a caller
			// must accept null.
			return ((flags & 1) ? nullptr : NewTextureSetting(kEffectFire, kEffectFire, textureName, 'PICK'));

		case 2:
		{
			// Intensity is edited in hundredths, so 0.35 shows as 35. Rounding keeps a product
			// such as 34.9999 from being cut to 34, and a result below 1 is raised to the lowest
			// step.
			int32 value = (int32) lroundf(fireIntensity * 100.0F);
			return (new IntegerSetting('INTS', (value > 1) ? value : 1, GetSettingTitle(kEffectFire, kEffectFire, 'INTS'), 1, 60, 1));
		}

		case 3:

			// Classes 0 to 24 appear as 1 to 25; SetCategorySetting takes the 1 off again.
			return (new IntegerSetting('SPED', speedClass + 1, GetSettingTitle(kEffectFire, kEffectFire, 'SPED'), 1, 25, 1));
	}

	return (nullptr);
}

void FireEffectObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kEffectFire)
	{
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	if (TakeTextureSetting(setting, textureName))
	{
		return;
	}

	if (setting->GetSettingType() == 'INT ')
	{
		int32 value = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
		if (identifier == 'INTS')
		{
			fireIntensity = (float) value * 0.01F;
		}
		else if (identifier == 'SPED')
		{
			speedClass = value - 1;
		}
	}
}

FireEffect::FireEffect() : Effect(kEffectFire, kRenderQuads, kFireRenderState)
{
	InitializeFire();
}

FireEffect::FireEffect(float radius, float height, float intensity, int32 speed, const char *texture) : Effect(kEffectFire, kRenderQuads, kFireRenderState)
{
	InitializeFire();

	FireEffectObject *object = new FireEffectObject(radius, height, intensity, speed, texture);
	if (object)
	{
		SetObject(object);
		object->Release();
	}
}

FireEffect::FireEffect(const FireEffect& fireEffect) : Effect(fireEffect)
{
	InitializeFire();
}

// Called by all three constructors. The list links this node's own members, so a copy has to build
// its list anew.
void FireEffect::InitializeFire(void)
{
	fireAttribute.SetTexture("Kz/noise");
	attributeList.Append(&textureAttribute);
	attributeList.Append(&fireAttribute);
	GetRenderable()->GetFirstRenderSegment()->SetAttributeList(&attributeList);

	for (Point3D& p : firePosition)
	{
		p.Set(0.0F, 0.0F, 0.0F);
	}
}

FireEffect::~FireEffect()
{
	// The attributes are declared after the list and so are destroyed before it; unlinking them
	// here leaves the list empty by then.
	attributeList.RemoveAll();
}

FireEffectObject *FireEffect::GetObject(void) const
{
	return (static_cast<FireEffectObject *>(GetEffectObject(kEffectFire)));
}

Node *FireEffect::Replicate(void) const
{
	return (new FireEffect(*this));
}

void FireEffect::Preprocess(void)
{
	Node::Preprocess();

	Renderable *renderable = GetRenderable();
	renderable->SetTransformable(this);
	renderable->SetSortPosition(&GetWorldPosition());
	renderable->SetRenderableFlags(kRenderableBasicAmbient);
	renderable->SetAmbientBlendState(kFireBlendState);
	renderable->SetVertexCount(4);
	renderable->SetVertexArray(kArrayPosition, firePosition, 3);
	renderable->SetVertexArray(kArrayTexcoord0, fireTexcoord, 4);
	renderable->GetFirstRenderSegment()->SetSegmentFlags(kMaterialAlphaTest);

	// Each fire gets its own phase of the noise.
	float a = Math::RandomFloat(1.0F);
	float b = Math::RandomFloat(1.0F);
	// The first two components are the corner, with 1 at the top; the last two carry the random
	// phase, equal at all four corners. The corner order must match that of firePosition in
	// Render.
	fireTexcoord[0].Set(0.0F, 1.0F, a, b);
	fireTexcoord[1].Set(0.0F, 0.0F, a, b);
	fireTexcoord[2].Set(1.0F, 0.0F, a, b);
	fireTexcoord[3].Set(1.0F, 1.0F, a, b);

	const FireEffectObject *object = GetObject();
	if (object)
	{
		textureAttribute.SetTexture(object->GetTextureName());
	}

	ProcessObjectSettings();
}

void FireEffect::ProcessObjectSettings(void)
{
	const FireEffectObject *object = GetObject();
	if (object)
	{
		fireAttribute.SetFireIntensity(object->GetFireIntensity());

		Vector2D velocity[3];
		FireAttribute::CalculateNoiseVelocities(object->GetSpeedClass(), velocity);
		for (int32 a = 0; a < 3; a++)
		{
			fireAttribute.SetNoiseVelocity(a, velocity[a]);
		}
	}

	GetRenderable()->InvalidateShaderData();
}

bool FireEffect::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const FireEffectObject *object = GetObject();
	if (!object)
	{
		return (false);
	}

	float r = object->GetFireRadius();
	float h = object->GetFireHeight() * 0.5F;
	// Centred at half height, the sphere reaches both rims of the cylinder that the turning sheet
	// sweeps: radius 3 and height 8 give h = 4 and a sphere radius of 5.
	sphere->center.Set(0.0F, 0.0F, h);
	sphere->radius = sqrtf(r * r + h * h);
	return (true);
}

void FireEffect::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	const FireEffectObject *object = GetObject();
	if (!object)
	{
		return;
	}

	Point3D q = GetInverseWorldTransform() * camera->GetWorldPosition();
	float d2 = q.x * q.x + q.y * q.y;
	if (d2 == 0.0F)
	{
		return;
	}

	// (-q.y, q.x) is at right angles to the camera's horizontal direction and is scaled to the
	// fire radius. With radius 2 and a local camera at x = 3, y = 4, d2 is 25, scale is 0.4 and
	// (wx, wy) is (-1.6, 1.2), which has length 2.
	float scale = object->GetFireRadius() / sqrtf(d2);
	float wx = -q.y * scale;
	float wy = q.x * scale;
	float h = object->GetFireHeight();
	firePosition[0].Set(-wx, -wy, h);
	firePosition[1].Set(-wx, -wy, 0.0F);
	firePosition[2].Set(wx, wy, 0.0F);
	firePosition[3].Set(wx, wy, h);

	renderList[kEffectListTransparent].Append(GetRenderable());
}
