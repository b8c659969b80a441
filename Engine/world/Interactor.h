#pragma once

#include "controllers/Controller.h"
#include "world/Link.h"

namespace Kz
{
	class Node;

	// An interaction probe of the application: each World::Interact tests the segment from the probe start to
	// the probe end, and the interactor hears which interactive node it engages, tracks across or lets go of.
	// The application appends its interactors to the world's list and owns them.
	class Interactor : public ListElement<Interactor>
	{
		private:

			// Let go of automatically when the node dies.
			Link		engagedNode;

			// Where the probe meets the engaged node, in the node's space.
			Point3D		contactPoint;

			Point3D		probeStart;
			Point3D		probeEnd;

		public:

			Interactor();
			virtual ~Interactor();

			Interactor(const Interactor&) = delete;
			Interactor& operator =(const Interactor&) = delete;

			Node *GetEngagedNode(void) const;

			const Point3D& GetContactPoint(void) const
			{
				return (contactPoint);
			}

			const Point3D& GetProbeStart(void) const
			{
				return (probeStart);
			}

			const Point3D& GetProbeEnd(void) const
			{
				return (probeEnd);
			}

			// The segment, in world space, that the next Interact tests.
			void SetInteractionProbe(const Point3D& start, const Point3D& end)
			{
				probeStart = start;
				probeEnd = end;
			}

			// Engage takes the node and the point, disengage lets the node go and keeps the point, track takes
			// the point; other events are ignored. Overrides call the base first.
			virtual void HandleInteractionEvent(InteractionEventType type, Node *node, const Point3D *point);
	};
}
