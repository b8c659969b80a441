/*
 * Implements trigger nodes and the shape objects they carry. A Trigger finds controllers and
 * forwards Activate and Deactivate to them, while its TriggerObject holds the flags and tests a
 * moving sphere against a box, elliptic cylinder or ellipsoid in object space. The two are tied by
 * a type code stored in both, and Trigger::GetObject returns an object only when the codes agree.
 * In packed data that code follows the base type, where the two Construct functions peek at it to
 * choose a class, and each Unpack reads back in the order its Pack wrote.
 */
#include "world/Trigger.h"
#include "controllers/Controller.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The three chunk codes are written into packed data, so changing one makes the matching
	// UnpackChunk return false for data packed earlier.
	enum : uint32
	{
		kTriggerChunkData		= 'DATA',
		kTriggerChunkLink		= 'LINK',
		kStoryChunkState		= 'stat',

		kTriggerTargetKey		= 'TARG',
		kAnyNodeType			= Connector::kAnyType,
		kAnySubtype				= Connector::kAnyType
	};

	// Counts the heading, ONCE and CONT at indices 0 to 2 of TriggerObject::GetCategorySetting.
	// StoryTriggerObject puts its own setting at the index equal to this count, so a setting added
	// to the base needs both a new case there and a higher count here.
	constexpr int32 kTriggerSettingCount = 3;

	uint32 ApplyFlag(uint32 flags, uint32 flag, bool value)
	{
		return ((value) ? flags | flag : flags & ~flag);
	}

	// The target connector takes a node of any type.
	// Clips the segment to the side of the plane n.p <= w (n along one axis, sign s); false when nothing is left.
	bool ClipToSlab(Point3D& p1, Point3D& p2, int32 axis, float sign, float limit)
	{
		// Positive means outside the plane. With sign -1 and limit 1 the kept side is p >= -1, so
		// a coordinate of -3 gives 3 - 1 = 2 and a coordinate of 5 gives -5 - 1 = -6.
		float d1 = p1[axis] * sign - limit;
		float d2 = p2[axis] * sign - limit;
		if ((d1 > 0.0F) && (d2 > 0.0F))
		{
			return (false);
		}

		if (d1 > 0.0F)
		{
			// Exactly one end is outside here, so d1 - d2 is above zero and the division is
			// defined. For the distances 2 and -6 the fraction is 2 / 8, which moves -3 a quarter
			// of the way to 5, giving -1.
			p1 += (p2 - p1) * (d1 / (d1 - d2));
			// Sets the clipped coordinate outright so that rounding in the interpolation cannot
			// leave the end slightly off the plane. Since sign is 1 or -1, multiplying by it is
			// the same as dividing.
			p1[axis] = limit * sign;
		}
		else if (d2 > 0.0F)
		{
			p2 += (p1 - p2) * (d2 / (d2 - d1));
			p2[axis] = limit * sign;
		}

		return (true);
	}
}

// The derived classes pass the address of a volume member that is not constructed yet, because
// bases are built before members. This constructor may therefore store the pointer but must not
// call through it.
TriggerObject::TriggerObject(uint32 type, Volume *volume) : Object(kObjectTrigger)
{
	triggerVolume = volume;
	triggerType = type;
	triggerFlags = 0;
}

// Takes the new object's own volume instead of copying the source's pointer, which would tie the
// copy to a volume inside another object. The derived copy constructors copy the size itself.
TriggerObject::TriggerObject(const TriggerObject& triggerObject, Volume *volume) : Object(kObjectTrigger)
{
	triggerVolume = volume;
	triggerType = triggerObject.triggerType;
	triggerFlags = triggerObject.triggerFlags;
}

TriggerObject *TriggerObject::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kTriggerBox:

			return (new BoxTriggerObject);

		case kTriggerCylinder:

			return (new CylinderTriggerObject);

		case kTriggerSphere:

			return (new SphereTriggerObject);

		case kTriggerSignal:

			return (new SignalTriggerObject);

		case kTriggerStory:

			return (new StoryTriggerObject);
	}

	return (nullptr);
}

// The array needs room for three floats, which is what the box, cylinder and sphere volumes each
// write.
int32 TriggerObject::GetObjectSize(float *size) const
{
	return (triggerVolume->GetVolumeSize(size));
}

void TriggerObject::SetObjectSize(const float *size)
{
	triggerVolume->SetVolumeSize(size);
}

void TriggerObject::PackType(Packer& data) const
{
	Object::PackType(data);
	// Must come directly after the base's type data, since that is where Construct expects the
	// cursor to be.
	data << triggerType;
}

void TriggerObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);
	// The 4 is the size of triggerFlags in bytes and has to change with the field's type.
	data << ChunkHeader{kTriggerChunkData, 4} << triggerFlags;
	// Ends the chunk list before the bare size floats; without it the reader would take those
	// floats for another chunk header.
	data << TerminatorChunk;
	triggerVolume->Pack(data, packFlags);
}

void TriggerObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);
	UnpackChunkList(this, &TriggerObject::UnpackChunk, data, unpackFlags);
	// Reads as many floats as this object's volume reports, so the object must already be of the
	// packed kind. For data below version 20 the volume also skips 8 bytes before and after the
	// floats.
	triggerVolume->Unpack(data, unpackFlags);
}

bool TriggerObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kTriggerChunkData)
	{
		return (false);
	}

	ReadWhole(data, &triggerFlags);
	return (true);
}

int32 TriggerObject::GetCategoryCount(void) const
{
	return (1);
}

// For an index other than 0 the title is left unwritten, so a caller may read it only when the
// result is nonzero.
Type TriggerObject::GetCategoryType(int32 index, const char **title) const
{
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(kObjectTrigger));
	return (kObjectTrigger);
}

int32 TriggerObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectTrigger) ? kTriggerSettingCount : 0);
}

// Builds a new setting from the current flags on each call. It is a snapshot: an edited value
// takes effect only when it is handed to SetCategorySetting, which matches it by the same 'ONCE'
// and 'CONT' identifiers.
Setting *TriggerObject::GetCategorySetting(Type category, int32 index, uint32) const
{
	if (category != kObjectTrigger)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (new HeadingSetting(kObjectTrigger, InterfaceMgr::GetEngineString(StringID(kObjectTrigger, kObjectTrigger))));

		case 1:

			return (new BooleanSetting('ONCE', (triggerFlags & kTriggerActivateOnce) != 0, InterfaceMgr::GetEngineString(StringID(kObjectTrigger, kObjectTrigger, 'ONCE'))));

		case 2:

			return (new BooleanSetting('CONT', (triggerFlags & kTriggerContinuous) != 0, InterfaceMgr::GetEngineString(StringID(kObjectTrigger, kObjectTrigger, 'CONT'))));
	}

	return (nullptr);
}

void TriggerObject::SetCategorySetting(Type category, const Setting *setting)
{
	// The type test must precede the cast to BooleanSetting below. It also drops the heading,
	// which carries no value.
	if ((category != kObjectTrigger) || (setting->GetSettingType() != 'BOOL'))
	{
		return;
	}

	bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
	Type identifier = setting->GetSettingIdentifier();
	if (identifier == 'ONCE')
	{
		triggerFlags = ApplyFlag(triggerFlags, kTriggerActivateOnce, value);
	}
	else if (identifier == 'CONT')
	{
		triggerFlags = ApplyFlag(triggerFlags, kTriggerContinuous, value);
	}
}

// The default reports no hit for any segment, so a new shape is never reached until it overrides
// this.
bool TriggerObject::IntersectSegment(const Point3D&, const Point3D&, float) const
{
	return (false);
}

BoxTriggerObject::BoxTriggerObject() : BoxTriggerObject(kTriggerBox, Vector3D(0.0F, 0.0F, 0.0F))
{
}

BoxTriggerObject::BoxTriggerObject(const Vector3D& size) : BoxTriggerObject(kTriggerBox, size)
{
}

BoxTriggerObject::BoxTriggerObject(uint32 type, const Vector3D& size) : TriggerObject(type, &boxVolume), boxVolume(size)
{
}

// The type code comes across with the TriggerObject copy, which is how signal and story copies
// made through this constructor keep their own type.
BoxTriggerObject::BoxTriggerObject(const BoxTriggerObject& boxTrigger) : TriggerObject(boxTrigger, &boxVolume), MainMemory(), boxVolume(boxTrigger.boxVolume)
{
}

Object *BoxTriggerObject::Replicate(void) const
{
	return (new BoxTriggerObject(*this));
}

// Treats the moving sphere as a point and grows the box by the radius on each side, square corners
// included. If neither end is inside, the segment is cut against the six planes in turn and hits
// when something is left.
bool BoxTriggerObject::IntersectSegment(const Point3D& start, const Point3D& end, float radius) const
{
	const Vector3D& size = GetBoxSize();
	auto inside = [&](const Point3D& p) -> bool
	{
		// The comparisons are strict, so an end exactly on a grown face is not inside. The
		// clipping below keeps points on a plane, so such a segment can still count as a hit.
		return ((p.x > -radius) && (p.x < size.x + radius) && (p.y > -radius) && (p.y < size.y + radius) && (p.z > -radius) && (p.z < size.z + radius));
	};

	if ((inside(start)) || (inside(end)))
	{
		return (true);
	}

	// The planes z, y, x, each low side then high side; a plane n.p <= w is written with the sign of n.
	Point3D p1 = start;
	Point3D p2 = end;
	for (int32 axis = 2; axis >= 0; axis--)
	{
		// Each cut works on the ends left by the one before. With size 4 on each axis and radius
		// 0, the segment from (-3, 2, 2) to (2, -3, 2) is first cut at y = 0, moving its end to
		// (-1, 0, 2). Both x values, -3 and -1, are then below 0, so the result is false. A
		// segment of zero length is never divided by zero, as its two distances are equal and no
		// cut takes place.
		if ((!ClipToSlab(p1, p2, axis, -1.0F, radius)) || (!ClipToSlab(p1, p2, axis, 1.0F, size[axis] + radius)))
		{
			return (false);
		}
	}

	return (true);
}

SignalTriggerObject::SignalTriggerObject() : BoxTriggerObject(kTriggerSignal, Vector3D(0.0F, 0.0F, 0.0F))
{
}

SignalTriggerObject::SignalTriggerObject(const Vector3D& size) : BoxTriggerObject(kTriggerSignal, size)
{
}

SignalTriggerObject::SignalTriggerObject(const SignalTriggerObject& signalTrigger) : BoxTriggerObject(signalTrigger)
{
}

Object *SignalTriggerObject::Replicate(void) const
{
	return (new SignalTriggerObject(*this));
}

StoryTriggerObject::StoryTriggerObject() : StoryTriggerObject(Vector3D(0.0F, 0.0F, 0.0F))
{
}

StoryTriggerObject::StoryTriggerObject(const Vector3D& size) : BoxTriggerObject(kTriggerStory, size)
{
	storyNumber = 0;
}

StoryTriggerObject::StoryTriggerObject(const StoryTriggerObject& storyTrigger) : BoxTriggerObject(storyTrigger)
{
	storyNumber = storyTrigger.storyNumber;
}

Object *StoryTriggerObject::Replicate(void) const
{
	return (new StoryTriggerObject(*this));
}

void StoryTriggerObject::Pack(Packer& data, uint32 packFlags) const
{
	// The base writes a complete chunk list and the size floats first, so the story list starts
	// after them and Unpack has to call the base first too.
	BoxTriggerObject::Pack(data, packFlags);
	data << ChunkHeader{kStoryChunkState, 4} << storyNumber;
	data << TerminatorChunk;
}

void StoryTriggerObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoxTriggerObject::Unpack(data, unpackFlags);
	// UnpackChunk is not virtual: the base's list goes to TriggerObject::UnpackChunk and this
	// second list to the function below.
	UnpackChunkList(this, &StoryTriggerObject::UnpackChunk, data, unpackFlags);
}

bool StoryTriggerObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kStoryChunkState)
	{
		return (false);
	}

	ReadWhole(data, &storyNumber);
	return (true);
}

int32 StoryTriggerObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectTrigger) ? kTriggerSettingCount + 1 : 0);
}

Setting *StoryTriggerObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	// Index 3 is the story number; other indices and categories go to the base, which returns null
	// for what it does not know.
	if ((category != kObjectTrigger) || (index != kTriggerSettingCount))
	{
		return (BoxTriggerObject::GetCategorySetting(category, index, flags));
	}

	// The longest int32, -2147483648, takes 11 characters, so it fits with its terminator.
	char text[16];
	Text::IntegerToString(storyNumber, text, 15);
	return (new TextSetting(kTriggerStory, text, InterfaceMgr::GetEngineString(StringID(kObjectTrigger, kTriggerStory)), kMaxStoryTextLength, &NumberKeyFilter));
}

void StoryTriggerObject::SetCategorySetting(Type category, const Setting *setting)
{
	// Identifier and type are both checked before the cast to TextSetting; whatever does not match
	// is left to the base, which handles the two flags.
	if ((category == kObjectTrigger) && (setting->GetSettingIdentifier() == kTriggerStory) && (setting->GetSettingType() == 'TEXT'))
	{
		storyNumber = Text::StringToInteger(static_cast<const TextSetting *>(setting)->GetText());
		return;
	}

	BoxTriggerObject::SetCategorySetting(category, setting);
}

CylinderTriggerObject::CylinderTriggerObject() : CylinderTriggerObject(Vector2D(0.0F, 0.0F), 0.0F)
{
}

CylinderTriggerObject::CylinderTriggerObject(const Vector2D& radii, float height) : TriggerObject(kTriggerCylinder, &cylinderVolume), cylinderVolume(radii, height)
{
}

CylinderTriggerObject::CylinderTriggerObject(const CylinderTriggerObject& cylinderTrigger) : TriggerObject(cylinderTrigger, &cylinderVolume), MainMemory(), cylinderVolume(cylinderTrigger.cylinderVolume)
{
}

Object *CylinderTriggerObject::Replicate(void) const
{
	return (new CylinderTriggerObject(*this));
}

bool CylinderTriggerObject::IntersectSegment(const Point3D& start, const Point3D& end, float radius) const
{
	const Vector2D& radii = GetCylinderSize();
	float h = GetCylinderHeight();
	// Grows both radii by the sphere's radius, then weights y squared by e so that the ellipse can
	// be tested as a circle of radius d. Radii (3, 1) with radius 1 give d = 4, e = (4 / 2)^2 = 4
	// and d2 = 16; the point (0, 2) then gives 4 * 4 = 16, exactly on the edge.
	float d = radii.x + radius;
	float e = d / (radii.y + radius);
	e *= e;
	float d2 = d * d;
	float low = -radius;
	float high = h + radius;

	auto inside = [&](const Point3D& p) -> bool
	{
		return ((p.x * p.x + e * p.y * p.y < d2) && (p.z > low) && (p.z < high));
	};

	if ((inside(start)) || (inside(end)))
	{
		return (true);
	}

	// True only when both heights are past the same end. One below low and one above high is not
	// outside, because the line between them crosses the whole height.
	auto outsideRange = [&](float z1, float z2) -> bool
	{
		return (((z1 < low) && (z2 < low)) || ((z1 > high) && (z2 > high)));
	};

	Vector3D dp = end - start;
	float m = dp.x * dp.x + e * dp.y * dp.y;
	// The segment is parallel to the axis or does not move, so there is no quadratic to solve and
	// m cannot be a divisor. The ellipse test on the start then holds for the entire segment.
	if (m == 0.0F)
	{
		return ((start.x * start.x + e * start.y * start.y < d2) && (!outsideRange(start.z, end.z)));
	}

	// Solves m t^2 - 2 l t + c = 0 for the crossings with the endless elliptic column, where t is
	// 0 at start and 1 at end. With both radii 2, radius 0 and x running from -4 to 4 at y = 0, m
	// = 64, l = 32 and disc = 1024 - 64 * 12 = 256. The root is 16, so t is 0.25 and 0.75, at x =
	// -2 and x = 2.
	float l = -(start.x * dp.x + e * start.y * dp.y);
	float disc = l * l - m * (start.x * start.x + e * start.y * start.y - d2);
	// A line that only grazes the column has disc equal to 0 and counts as a miss.
	if (disc <= 0.0F)
	{
		return (false);
	}

	float root = sqrtf(disc);
	float t1 = (l - root) / m;
	float t2 = (l + root) / m;
	// Both crossings lie before the start, or both lie past the end, so the segment stops short of
	// the column or leads away from it.
	if (((t1 < 0.0F) && (t2 < 0.0F)) || ((t1 > 1.0F) && (t2 > 1.0F)))
	{
		return (false);
	}

	return (!outsideRange(start.z + t1 * dp.z, start.z + t2 * dp.z));
}

SphereTriggerObject::SphereTriggerObject() : SphereTriggerObject(Vector3D(0.0F, 0.0F, 0.0F))
{
}

SphereTriggerObject::SphereTriggerObject(const Vector3D& semiAxes) : TriggerObject(kTriggerSphere, &sphereVolume), sphereVolume(semiAxes)
{
}

SphereTriggerObject::SphereTriggerObject(const SphereTriggerObject& sphereTrigger) : TriggerObject(sphereTrigger, &sphereVolume), MainMemory(), sphereVolume(sphereTrigger.sphereVolume)
{
}

Object *SphereTriggerObject::Replicate(void) const
{
	return (new SphereTriggerObject(*this));
}

bool SphereTriggerObject::IntersectSegment(const Point3D& start, const Point3D& end, float radius) const
{
	const Vector3D& axes = GetSphereSize();
	// The same weighting as for the cylinder, extended to z: e and f turn the grown ellipsoid into
	// a sphere of radius d.
	float d = axes.x + radius;
	float e = d / (axes.y + radius);
	float f = d / (axes.z + radius);
	e *= e;
	f *= f;
	float d2 = d * d;

	auto inside = [&](const Point3D& p) -> bool
	{
		return (p.x * p.x + e * p.y * p.y + f * p.z * p.z < d2);
	};

	if ((inside(start)) || (inside(end)))
	{
		return (true);
	}

	// A sphere that does not move, outside the shape, meets nothing; there is no direction to solve along.
	Vector3D dp = end - start;
	float length = sqrtf(dp.x * dp.x + dp.y * dp.y + dp.z * dp.z);
	if (!(length > 0.0F))
	{
		return (false);
	}

	// With a unit direction the quadratic is solved in distance, q s^2 + 2 k s + c = 0, and scale
	// turns the distances back into fractions of the segment. Semi-axes of 1, radius 1 and x from
	// -4 to 4 give k = -4, q = 1 and disc = 16 - 12 = 4. The fractions are then (4 - 2) / 8 = 0.25
	// and (4 + 2) / 8 = 0.75.
	Vector3D u = dp / length;
	float k = start.x * u.x + e * start.y * u.y + f * start.z * u.z;
	float q = u.x * u.x + e * u.y * u.y + f * u.z * u.z;
	float disc = k * k - (start.x * start.x + e * start.y * start.y + f * start.z * start.z - d2) * q;
	// The negated comparison sends a NaN this way along with misses and grazing lines, so sqrtf
	// below gets a positive value.
	if (!(disc > 0.0F))
	{
		return (false);
	}

	float root = sqrtf(disc);
	float scale = 1.0F / (q * length);
	float t1 = (-k - root) * scale;
	float t2 = (-k + root) * scale;
	return (!(((t1 < 0.0F) && (t2 < 0.0F)) || ((t1 > 1.0F) && (t2 > 1.0F))));
}

Trigger::Trigger(uint32 type) : Node(kNodeTrigger), triggerLink(this), targetConnector(kTriggerTargetKey, kAnyNodeType, kAnySubtype, Connector::kConnectorMember)
{
	triggerType = type;
	AddConnector(&targetConnector);
}

// The copy gets a fresh link of its own and does not take over the source's place in a trigger
// list; it joins one through EnterZone.
Trigger::Trigger(const Trigger& trigger) : Node(trigger), triggerLink(this), targetConnector(trigger.targetConnector)
{
	triggerType = trigger.triggerType;
	// The connector is a member of this node, so the copy has to register its own.
	AddConnector(&targetConnector);
}

Trigger::~Trigger()
{
	triggerLink.Detach();
}

void Trigger::AttachNewObject(TriggerObject *object)
{
	if (object)
	{
		SetObject(object);
		// Drops the reference the object was created with, leaving the node as its holder.
		// Releasing before SetObject could destroy the object first.
		object->Release();
	}
}

TriggerObject *Trigger::GetObject(void) const
{
	Object *object = Node::GetObject();
	if ((!object) || (object->GetObjectType() != kObjectTrigger))
	{
		return (nullptr);
	}

	TriggerObject *triggerObject = static_cast<TriggerObject *>(object);
	// Callers may cast the result by trigger type because of this comparison, as
	// SignalTrigger::InteriorPoint does. A box object on a cylinder trigger gives null.
	return ((triggerObject->GetTriggerType() == triggerType) ? triggerObject : nullptr);
}

// The trigger's own controller, else its target's, else those of the target's direct subnodes.
template <class proc> void Trigger::ForEachController(proc call)
{
	Controller *controller = GetController();
	if (controller)
	{
		call(controller);
		return;
	}

	Node *target = GetTarget();
	if (!target)
	{
		return;
	}

	controller = target->GetController();
	if (controller)
	{
		call(controller);
		return;
	}

	// The next subnode is read after the call, so a controller called here must not take its own
	// node out of the target's subnodes.
	for (Node *node = target->GetFirstSubnode(); node; node = node->Next())
	{
		controller = node->GetController();
		if (controller)
		{
			call(controller);
		}
	}
}

// Neither this nor Deactivate reads the trigger flags or moves triggerLink. They only pass the
// call on, and do nothing when no controller is found.
void Trigger::Activate(Node *activator)
{
	ForEachController([this, activator](Controller *controller) { controller->Activate(this, activator); });
}

void Trigger::Deactivate(void)
{
	ForEachController([this](Controller *controller) { controller->Deactivate(this); });
}

void Trigger::PackType(Packer& data) const
{
	Node::PackType(data);
	data << triggerType;
}

void Trigger::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);

	targetConnector.PackLinkChunk(data, kTriggerChunkLink);
	data << TerminatorChunk;
}

void Trigger::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Trigger::UnpackChunk, data, unpackFlags);
}

bool Trigger::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kTriggerChunkLink)
	{
		return (false);
	}

	targetConnector.UnpackLinkChunk(data);
	return (true);
}

// The casts hold because each derived class passes its own type code to the constructor and the
// code does not change afterwards. A new kind needs a case here and in Trigger::Construct, and its
// object needs one in TriggerObject::Construct.
Node *Trigger::Replicate(void) const
{
	switch (triggerType)
	{
		case kTriggerBox:

			return (new BoxTrigger(static_cast<const BoxTrigger&>(*this)));

		case kTriggerCylinder:

			return (new CylinderTrigger(static_cast<const CylinderTrigger&>(*this)));

		case kTriggerSphere:

			return (new SphereTrigger(static_cast<const SphereTrigger&>(*this)));

		case kTriggerSignal:

			return (new SignalTrigger(static_cast<const SignalTrigger&>(*this)));

		case kTriggerStory:

			return (new StoryTrigger(static_cast<const StoryTrigger&>(*this)));
	}

	return (nullptr);
}

void Trigger::EnterZone(Zone *zone)
{
	zone->GetTriggerList()->Append(&triggerLink);
	Node::EnterZone(zone);
}

void Trigger::Detach(void)
{
	triggerLink.Detach();
	Node::Detach();
}

Trigger *Trigger::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kTriggerBox:

			return (new BoxTrigger);

		case kTriggerCylinder:

			return (new CylinderTrigger);

		case kTriggerSphere:

			return (new SphereTrigger);

		case kTriggerSignal:

			return (new SignalTrigger);

		case kTriggerStory:

			return (new StoryTrigger);
	}

	return (nullptr);
}

// Like the other default constructors of the kinds, makes no object, so GetObject returns null
// until one is set.
BoxTrigger::BoxTrigger() : Trigger(kTriggerBox)
{
}

BoxTrigger::BoxTrigger(const Vector3D& size) : Trigger(kTriggerBox)
{
	AttachNewObject(new BoxTriggerObject(size));
}

CylinderTrigger::CylinderTrigger() : Trigger(kTriggerCylinder)
{
}

CylinderTrigger::CylinderTrigger(const Vector2D& radii, float height) : Trigger(kTriggerCylinder)
{
	AttachNewObject(new CylinderTriggerObject(radii, height));
}

SphereTrigger::SphereTrigger() : Trigger(kTriggerSphere)
{
}

SphereTrigger::SphereTrigger(const Vector3D& semiAxes) : Trigger(kTriggerSphere)
{
	AttachNewObject(new SphereTriggerObject(semiAxes));
}

SignalTrigger::SignalTrigger() : Trigger(kTriggerSignal)
{
}

SignalTrigger::SignalTrigger(const Vector3D& size) : Trigger(kTriggerSignal)
{
	AttachNewObject(new SignalTriggerObject(size));
}

bool SignalTrigger::InteriorPoint(const Point3D& point, const Vector3D& margin) const
{
	const TriggerObject *object = GetObject();
	if (!object)
	{
		return (false);
	}

	// GetObject has matched the signal type, and SignalTriggerObject derives from
	// BoxTriggerObject, so the cast is valid.
	const Vector3D& size = static_cast<const BoxTriggerObject *>(object)->GetBoxSize();
	// Moves the point into the box's own space, so the margin is measured along the node's axes
	// and turns with it.
	Point3D p = GetInverseWorldTransform() * point;
	for (int32 axis = 0; axis < 3; axis++)
	{
		// With size 4 and margin 1 on an axis, the accepted range is -1 to 5, both included.
		if ((p[axis] < -margin[axis]) || (p[axis] > size[axis] + margin[axis]))
		{
			return (false);
		}
	}

	return (true);
}

StoryTrigger::StoryTrigger() : Trigger(kTriggerStory)
{
}

StoryTrigger::StoryTrigger(const Vector3D& size) : Trigger(kTriggerStory)
{
	// The object carries the same story type as the node; a plain box object of this size would be
	// turned down by GetObject.
	AttachNewObject(new StoryTriggerObject(size));
}
