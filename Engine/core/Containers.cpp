#include "core/Containers.h"

using namespace Kz;

ListElementBase::~ListElementBase()
{
	if (owningList)
	{
		owningList->Remove(this);
	}
}

void ListElementBase::Detach(void)
{
	if (owningList)
	{
		owningList->Remove(this);
	}
}

int32 ListElementBase::GetListIndex(void) const
{
	int32 index = 0;
	for (const ListElementBase *element = prevListElement; element; element = element->prevListElement)
	{
		index++;
	}

	return (index);
}

ListBase::~ListBase()
{
	Purge();
}

ListElementBase *ListBase::operator [](int32 index) const
{
	ListElementBase *element = firstListElement;
	while (element && index > 0)
	{
		element = element->nextListElement;
		index--;
	}

	return ((index >= 0) ? element : nullptr);
}

int32 ListBase::GetElementCount(void) const
{
	int32 count = 0;
	for (const ListElementBase *element = firstListElement; element; element = element->nextListElement)
	{
		count++;
	}

	return (count);
}

void ListBase::Append(ListElementBase *element)
{
	if (element->owningList)
	{
		element->owningList->Remove(element);
	}

	element->owningList = this;
	element->prevListElement = lastListElement;
	element->nextListElement = nullptr;
	if (lastListElement)
	{
		lastListElement->nextListElement = element;
	}
	else
	{
		firstListElement = element;
	}

	lastListElement = element;
}

void ListBase::Prepend(ListElementBase *element)
{
	if (element->owningList)
	{
		element->owningList->Remove(element);
	}

	element->owningList = this;
	element->prevListElement = nullptr;
	element->nextListElement = firstListElement;
	if (firstListElement)
	{
		firstListElement->prevListElement = element;
	}
	else
	{
		lastListElement = element;
	}

	firstListElement = element;
}

void ListBase::InsertBefore(ListElementBase *element, ListElementBase *before)
{
	if (element->owningList)
	{
		element->owningList->Remove(element);
	}

	ListElementBase *previous = before->prevListElement;
	element->owningList = this;
	element->prevListElement = previous;
	element->nextListElement = before;
	before->prevListElement = element;
	if (previous)
	{
		previous->nextListElement = element;
	}
	else
	{
		firstListElement = element;
	}
}

void ListBase::InsertAfter(ListElementBase *element, ListElementBase *after)
{
	if (element->owningList)
	{
		element->owningList->Remove(element);
	}

	ListElementBase *next = after->nextListElement;
	element->owningList = this;
	element->prevListElement = after;
	element->nextListElement = next;
	after->nextListElement = element;
	if (next)
	{
		next->prevListElement = element;
	}
	else
	{
		lastListElement = element;
	}
}

void ListBase::Remove(ListElementBase *element)
{
	ListElementBase *previous = element->prevListElement;
	ListElementBase *next = element->nextListElement;

	if (previous)
	{
		previous->nextListElement = next;
	}
	else
	{
		firstListElement = next;
	}

	if (next)
	{
		next->prevListElement = previous;
	}
	else
	{
		lastListElement = previous;
	}

	element->prevListElement = nullptr;
	element->nextListElement = nullptr;
	element->owningList = nullptr;
}

void ListBase::RemoveAll(void)
{
	ListElementBase *element = firstListElement;
	while (element)
	{
		ListElementBase *next = element->nextListElement;
		element->prevListElement = nullptr;
		element->nextListElement = nullptr;
		element->owningList = nullptr;
		element = next;
	}

	firstListElement = nullptr;
	lastListElement = nullptr;
}

void ListBase::Purge(void)
{
	while (firstListElement)
	{
		delete firstListElement;
	}
}
