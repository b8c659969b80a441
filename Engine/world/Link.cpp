#include "world/Link.h"

using namespace Kz;

Link::Link(LinkTarget *target)
{
	linkTarget = nullptr;
	Link::SetTarget(target);
}

void Link::SetTarget(LinkTarget *target)
{
	if (target == linkTarget)
	{
		return;
	}

	if (target)
	{
		target->linkList.Append(this);
	}
	else
	{
		ListElement<Link>::Detach();
	}

	linkTarget = target;
}

LinkTarget::~LinkTarget()
{
	// A link's override may run a callback that deletes the link, so it is not touched after the call
	// unless it is still first in the list, that is, the override failed to leave it.
	for (;;)
	{
		Link *link = linkList.First();
		if (!link)
		{
			break;
		}

		link->SetTarget(nullptr);
		if (linkList.First() == link)
		{
			linkList.Remove(link);
			link->linkTarget = nullptr;
		}
	}
}
