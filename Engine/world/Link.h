#pragma once

#include "core/Containers.h"

namespace Kz
{
	class LinkTarget;

	// A reference to a link target that survives the target: the target keeps a list of the links that
	// point at it and resets each of them to null when it dies.
	class Link : public ListElement<Link>
	{
		friend class LinkTarget;

		private:

			LinkTarget		*linkTarget;

		public:

			Link()
			{
				linkTarget = nullptr;
			}

			explicit Link(LinkTarget *target);

			LinkTarget *GetTarget(void) const
			{
				return (linkTarget);
			}

			// Leaves the old target's link list and joins the new one's (none for null). The dying target
			// calls it with null on every link, so an override must leave the target's list as this does.
			virtual void SetTarget(LinkTarget *target);
	};

	// Anything that links may point at. Links to it read null once it is destroyed.
	class LinkTarget
	{
		friend class Link;

		private:

			List<Link>		linkList;

		public:

			LinkTarget() = default;

			// A copy starts without links: the links point at the original.
			LinkTarget(const LinkTarget&)
			{
			}

			LinkTarget& operator =(const LinkTarget&) = delete;

			virtual ~LinkTarget();

			Link *GetFirstLink(void) const
			{
				return (linkList.First());
			}
	};
}
