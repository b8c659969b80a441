#pragma once

#include "controllers/Controller.h"

#include <vector>

namespace KzTest
{
	// A node's controller that remembers the interaction events it was given, the last point and who used it.
	class InteractionRecorder final : public Kz::Controller
	{
		public:

			std::vector<Kz::InteractionEventType>	events;
			Kz::Point3D								point;
			Kz::Node								*initiator = nullptr;

			InteractionRecorder() : Controller('trec')
			{
			}

			void HandleInteractionEvent(Kz::InteractionEventType type, const Kz::Point3D *where, Kz::Node *node) override
			{
				events.push_back(type);
				if (where)
				{
					point = *where;
				}

				initiator = node;
			}
	};
}
