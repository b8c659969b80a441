#pragma once

#include "core/Heap.h"
#include "core/Vector.h"
#include "world/Object.h"
#include "world/Volume.h"
#include "world/Zone.h"

namespace Kz
{
	enum : uint32
	{
		kObjectTrigger		= 'TRIG',
		kNodeTrigger		= 'TRIG'
	};

	// Trigger types, the subtype after 'TRIG' in both the node and its object.
	enum : uint32
	{
		kTriggerBox			= 'BOX ',
		kTriggerCylinder	= 'CYLD',
		kTriggerSphere		= 'SPHR',
		kTriggerSignal		= 'SIGL',
		kTriggerStory		= 'STOR'
	};

	// Trigger flags.
	enum : uint32
	{
		// The trigger fires once and then disables its node.
		kTriggerActivateOnce	= 1 << 0,
		// The trigger fires on every hit and is never deactivated.
		kTriggerContinuous		= 1 << 1
	};

	// The shared data of a trigger node: its flags and the shape its volume gives. Packed as a chunk list with
	// the flags, then the size floats without a chunk header.
	class TriggerObject : public Object
	{
		private:

			Volume		*triggerVolume;
			uint32		triggerType;
			uint32		triggerFlags;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The volume is a member of the kind, which outlives every use the base makes of it.
			TriggerObject(uint32 type, Volume *volume);
			TriggerObject(const TriggerObject& triggerObject, Volume *volume);

		public:

			uint32 GetTriggerType(void) const
			{
				return (triggerType);
			}

			uint32 GetTriggerFlags(void) const
			{
				return (triggerFlags);
			}

			void SetTriggerFlags(uint32 flags)
			{
				triggerFlags = flags;
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// Whether a sphere of the radius moving from start to end, both in object space, reaches the shape.
			virtual bool IntersectSegment(const Point3D& start, const Point3D& end, float radius) const;

			// A new default object of the trigger type at the cursor, which stays there; null for a type that
			// names no kind. The world manager calls it with the cursor moved past kObjectTrigger.
			static TriggerObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// A box from the origin to its size. Signal and story triggers are boxes too.
	class BoxTriggerObject : public TriggerObject, public MainMemory
	{
		private:

			BoxVolume		boxVolume;

		protected:

			BoxTriggerObject(uint32 type, const Vector3D& size);
			BoxTriggerObject(const BoxTriggerObject& boxTrigger);

		public:

			BoxTriggerObject();
			explicit BoxTriggerObject(const Vector3D& size);

			const Vector3D& GetBoxSize(void) const
			{
				return (boxVolume.GetBoxSize());
			}

			Object *Replicate(void) const override;
			bool IntersectSegment(const Point3D& start, const Point3D& end, float radius) const override;
	};

	class SignalTriggerObject final : public BoxTriggerObject
	{
		private:

			SignalTriggerObject(const SignalTriggerObject& signalTrigger);

		public:

			SignalTriggerObject();
			explicit SignalTriggerObject(const Vector3D& size);

			Object *Replicate(void) const override;
	};

	// A box whose story number is left to the game to read. The number follows in a second chunk list.
	class StoryTriggerObject final : public BoxTriggerObject
	{
		public:

			static constexpr int32 kMaxStoryTextLength = 7;

		private:

			int32		storyNumber;

			StoryTriggerObject(const StoryTriggerObject& storyTrigger);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			StoryTriggerObject();
			explicit StoryTriggerObject(const Vector3D& size);

			int32 GetStoryNumber(void) const
			{
				return (storyNumber);
			}

			void SetStoryNumber(int32 number)
			{
				storyNumber = number;
			}

			Object *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// An elliptic cylinder around the z axis from 0 to its height.
	class CylinderTriggerObject final : public TriggerObject, public MainMemory
	{
		private:

			CylinderVolume		cylinderVolume;

			CylinderTriggerObject(const CylinderTriggerObject& cylinderTrigger);

		public:

			CylinderTriggerObject();
			CylinderTriggerObject(const Vector2D& radii, float height);

			const Vector2D& GetCylinderSize(void) const
			{
				return (cylinderVolume.GetCylinderSize());
			}

			float GetCylinderHeight(void) const
			{
				return (cylinderVolume.GetCylinderHeight());
			}

			Object *Replicate(void) const override;
			bool IntersectSegment(const Point3D& start, const Point3D& end, float radius) const override;
	};

	// An ellipsoid centred on the origin.
	class SphereTriggerObject final : public TriggerObject, public MainMemory
	{
		private:

			SphereVolume		sphereVolume;

			SphereTriggerObject(const SphereTriggerObject& sphereTrigger);

		public:

			SphereTriggerObject();
			explicit SphereTriggerObject(const Vector3D& semiAxes);

			const Vector3D& GetSphereSize(void) const
			{
				return (sphereVolume.GetSphereSize());
			}

			Object *Replicate(void) const override;
			bool IntersectSegment(const Point3D& start, const Point3D& end, float radius) const override;
	};

	// A node marking a volume that fires a controller when something moves into it: its own controller, or its
	// target's, or those of the target's direct subnodes. The trigger type follows the node type in the packed
	// type data. The kinds differ only in the object their sized constructors make.
	class Trigger : public Node
	{
		private:

			ZoneLink<Trigger>	triggerLink;
			uint32				triggerType;
			Connector			targetConnector;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			template <class proc> void ForEachController(proc call);

		protected:

			explicit Trigger(uint32 type);
			Trigger(const Trigger& trigger);

			// Gives the node a new object of its kind; without memory the node has none.
			void AttachNewObject(TriggerObject *object);

		public:

			~Trigger() override;

			uint32 GetTriggerType(void) const
			{
				return (triggerType);
			}

			// The zone's trigger list holds it while it waits, and the world's active lists while it is active.
			ZoneLink<Trigger> *GetTriggerLink(void)
			{
				return (&triggerLink);
			}

			Node *GetTarget(void) const
			{
				return (static_cast<Node *>(targetConnector.GetTarget()));
			}

			void SetTarget(Node *target)
			{
				targetConnector = target;
			}

			// The trigger object when the node has one of its own trigger type, or null.
			TriggerObject *GetObject(void) const;

			void Activate(Node *activator);
			void Deactivate(void);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A copy of the same kind whose target connector has no target.
			Node *Replicate(void) const override;

			// Joins the zone's trigger list.
			void EnterZone(Zone *zone) override;

			// Leaves whichever trigger list it is in, then the tree.
			void Detach(void) override;

			// An empty trigger of the type at the cursor, which stays there; null for a type that names no
			// kind. Node::Create calls it with the cursor moved past kNodeTrigger.
			static Trigger *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class BoxTrigger final : public Trigger
	{
		public:

			BoxTrigger();
			BoxTrigger(const BoxTrigger& trigger) = default;
			explicit BoxTrigger(const Vector3D& size);
	};

	class CylinderTrigger final : public Trigger
	{
		public:

			CylinderTrigger();
			CylinderTrigger(const CylinderTrigger& trigger) = default;
			CylinderTrigger(const Vector2D& radii, float height);
	};

	class SphereTrigger final : public Trigger
	{
		public:

			SphereTrigger();
			SphereTrigger(const SphereTrigger& trigger) = default;
			explicit SphereTrigger(const Vector3D& semiAxes);
	};

	class SignalTrigger final : public Trigger
	{
		public:

			SignalTrigger();
			SignalTrigger(const SignalTrigger& trigger) = default;
			explicit SignalTrigger(const Vector3D& size);

			// Whether the point, in world space, lies in the box grown by the margin on every side; the faces
			// count as inside. False without a box object.
			bool InteriorPoint(const Point3D& point, const Vector3D& margin) const;
	};

	class StoryTrigger final : public Trigger
	{
		public:

			StoryTrigger();
			StoryTrigger(const StoryTrigger& trigger) = default;
			explicit StoryTrigger(const Vector3D& size);
	};
}
