#pragma once

#include "story/StoryChapter.h"

#include "world/Trigger.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

namespace KzTest
{
	// A story trigger of a shipped world: the state its chapter must be in for it to act, and the state it sets.
	struct StoryTriggerCase
	{
		const char		*trigger;
		Kz::int32		from;
		Kz::int32		to;
	};

	// The activator enters the trigger from a neighbouring earlier state (nothing changes) and from the state
	// it follows (the chapter takes the trigger's state); it leaves the trigger after each entry. Only the
	// world moves in between (a script follows its first method in the world's next move and ends in a later
	// one), so the state seen is the one the trigger's script set, before the chapter acts on it.
	inline void CheckStoryTrigger(Kz::Chapter *chapter, Kz::Node *activator, const StoryTriggerCase& check)
	{
		using namespace Kz;

		SCOPED_TRACE(check.trigger);
		World *world = TheWorldMgr->GetWorld();
		Node *node = Node::FindSubnodeByName(world->GetRootNode(), check.trigger);
		ASSERT_NE(node, nullptr);
		ASSERT_EQ(node->GetNodeType(), kNodeTrigger);
		ASSERT_EQ(static_cast<Trigger *>(node)->GetTriggerType(), kTriggerStory);
		ASSERT_EQ(node->GetNodeFlags() & Node::kNodeDisabled, 0U);

		const Vector3D& size = static_cast<const BoxTriggerObject *>(static_cast<Trigger *>(node)->GetObject())->GetBoxSize();
		Point3D inside = node->GetWorldTransform() * Point3D(size.x * 0.5F, size.y * 0.5F, 1.0F);
		Point3D away = inside + Vector3D(0.0F, 0.0F, 500.0F);
		for (int32 state : {check.from - 10, check.from})
		{
			chapter->SetStoryState(state);
			world->ActivateTriggers(inside - Vector3D(0.0F, 0.0F, 0.5F), inside, 0.5F, activator);
			for (int a = 0; a < 6; a++)
			{
				TheWorldMgr->WorldTask();
			}

			EXPECT_EQ(chapter->GetStoryState(), (state == check.from) ? check.to : state) << "entered in state " << state;
			world->ActivateTriggers(away, away, 0.5F, activator);
		}
	}
}
