#pragma once

#include "core/Types.h"

namespace Kz
{
	class ListBase;

	// An intrusive list element: it knows its list and leaves it when destroyed.
	class ListElementBase
	{
		friend class ListBase;

		private:

			ListElementBase		*prevListElement;
			ListElementBase		*nextListElement;
			ListBase			*owningList;

		protected:

			ListElementBase()
			{
				prevListElement = nullptr;
				nextListElement = nullptr;
				owningList = nullptr;
			}

			ListElementBase(const ListElementBase&) = delete;
			ListElementBase& operator =(const ListElementBase&) = delete;

			ListElementBase *Previous(void) const
			{
				return (prevListElement);
			}

			ListElementBase *Next(void) const
			{
				return (nextListElement);
			}

		public:

			virtual ~ListElementBase();
			virtual void Detach(void);

			ListBase *GetOwningList(void) const
			{
				return (owningList);
			}

			int32 GetListIndex(void) const;
	};

	class ListBase
	{
		friend class ListElementBase;

		private:

			ListElementBase		*firstListElement;
			ListElementBase		*lastListElement;

		protected:

			ListBase()
			{
				firstListElement = nullptr;
				lastListElement = nullptr;
			}

			ListBase(const ListBase&) = delete;
			ListBase& operator =(const ListBase&) = delete;

			~ListBase();

			ListElementBase *First(void) const
			{
				return (firstListElement);
			}

			ListElementBase *Last(void) const
			{
				return (lastListElement);
			}

			ListElementBase *operator [](int32 index) const;

			void Append(ListElementBase *element);
			void Prepend(ListElementBase *element);
			void InsertBefore(ListElementBase *element, ListElementBase *before);
			void InsertAfter(ListElementBase *element, ListElementBase *after);
			void Remove(ListElementBase *element);

		public:

			bool Empty(void) const
			{
				return (!firstListElement);
			}

			int32 GetElementCount(void) const;
			void RemoveAll(void);
			void Purge(void);
	};

	template <class type> class List;

	template <class type> class ListElement : public ListElementBase
	{
		protected:

			ListElement() = default;

		public:

			type *Previous(void) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListElementBase::Previous())));
			}

			type *Next(void) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListElementBase::Next())));
			}

			List<type> *GetOwningList(void) const
			{
				return (static_cast<List<type> *>(ListElementBase::GetOwningList()));
			}
	};

	// A list owns its elements: destroying it deletes them. A list that only borrows is emptied
	// with RemoveAll before it dies.
	template <class type> class List : public ListBase
	{
		public:

			List() = default;

			type *First(void) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListBase::First())));
			}

			type *Last(void) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListBase::Last())));
			}

			type *operator [](int32 index) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListBase::operator [](index))));
			}

			void Append(ListElement<type> *element)
			{
				ListBase::Append(element);
			}

			void Prepend(ListElement<type> *element)
			{
				ListBase::Prepend(element);
			}

			void InsertBefore(ListElement<type> *element, ListElement<type> *before)
			{
				ListBase::InsertBefore(element, before);
			}

			void InsertAfter(ListElement<type> *element, ListElement<type> *after)
			{
				ListBase::InsertAfter(element, after);
			}

			void Remove(ListElement<type> *element)
			{
				ListBase::Remove(element);
			}

			bool Member(const ListElement<type> *element) const
			{
				return (element->GetOwningList() == this);
			}
	};
}
