/*
 * Checks the ties between links, connectors, bonds and their targets by building small object
 * graphs and then destroying, retargeting or copying parts of them. A connector sits in two lists
 * at once, its owner's and its target's, and the tests check that both stay in step whichever side
 * goes first. Change callbacks write to the shared callRecords vector, so a test that reads it
 * clears it first. The bond tests do the same for a node's and a zone's list.
 */
#include "world/Connector.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kz;

namespace
{
	// Stands in for a node: a link target that owns a connector list.
	class Owner : public LinkTarget
	{
		public:

			// Deletes the connectors still in it when the owner is destroyed, so tests create them
			// with new and leave them to it. As a member it goes before the LinkTarget base, so
			// the owned connectors are gone when the base lets go of links that point at this
			// owner.
			List<Connector>		connectorList;

			Connector *Find(uint32 key) const
			{
				for (Connector *connector = connectorList.First(); connector; connector = connector->Next())
				{
					if (connector->GetConnectorKey() == key)
					{
						return (connector);
					}
				}

				return (nullptr);
			}
	};

	struct CallRecord
	{
		Connector		*connector;
		void			*cookie;
		// Read during the callback, because the connector may have another target by the time a
		// test looks.
		LinkTarget		*targetSeen;
	};

	std::vector<CallRecord> callRecords;

	void RecordChange(Connector *connector, void *cookie)
	{
		callRecords.push_back({connector, cookie, connector->GetTarget()});
	}

	// The connector is gone when this returns, so the caller must already hold what it needs to go
	// on to the next link.
	void DeleteOnChange(Connector *connector, void *)
	{
		delete connector;
	}

	// Counts plain links and connectors alike, since both sit in the target's list.
	int32 CountLinks(const LinkTarget *target)
	{
		int32 count = 0;
		for (const Link *link = target->GetFirstLink(); link; link = link->Next())
		{
			count++;
		}

		return (count);
	}
}

TEST(ConnectorTest, DeletingATargetResetsEveryConnectorOnce)
{
	callRecords.clear();
	Owner first;
	Owner second;
	Owner *target = new Owner;
	int32 firstCookie = 0;
	int32 secondCookie = 0;

	Connector *a = new Connector('TARG', 'TRIG', target);
	Connector *b = new Connector('SHAD', 'SPAC', target);
	first.connectorList.Append(a);
	second.connectorList.Append(b);
	// The callbacks are set after the constructor has attached the target, so nothing is recorded
	// until the target dies.
	a->SetChangeProc(&RecordChange, &firstCookie);
	b->SetChangeProc(&RecordChange, &secondCookie);
	EXPECT_EQ(CountLinks(target), 2);
	EXPECT_TRUE(callRecords.empty());

	delete target;

	EXPECT_EQ(a->GetTarget(), nullptr);
	EXPECT_EQ(b->GetTarget(), nullptr);
	ASSERT_EQ(callRecords.size(), 2U);
	EXPECT_EQ(callRecords[0].connector, a);
	EXPECT_EQ(callRecords[0].cookie, &firstCookie);
	EXPECT_EQ(callRecords[1].connector, b);
	EXPECT_EQ(callRecords[1].cookie, &secondCookie);

	// Neither callback could reach the dying target through its connector.
	EXPECT_EQ(callRecords[0].targetSeen, nullptr);
	EXPECT_EQ(callRecords[1].targetSeen, nullptr);
}

TEST(ConnectorTest, CallbackRunsOnlyWhenTheTargetChanges)
{
	callRecords.clear();
	Owner owner;
	Owner one;
	Owner two;
	Connector *connector = new Connector('ZONE', 'ZONE', &one);
	owner.connectorList.Append(connector);
	connector->SetChangeProc(&RecordChange);

	*connector = &one;
	EXPECT_TRUE(callRecords.empty());

	*connector = &two;
	ASSERT_EQ(callRecords.size(), 1U);
	EXPECT_EQ(callRecords[0].targetSeen, &two);
	EXPECT_EQ(CountLinks(&one), 0);
	EXPECT_EQ(CountLinks(&two), 1);

	*connector = nullptr;
	*connector = nullptr;
	// One record comes from the move to two and one from the first null assignment; the second
	// null changes nothing.
	EXPECT_EQ(callRecords.size(), 2U);
	EXPECT_EQ(CountLinks(&two), 0);
}

TEST(ConnectorTest, ConnectorLeavesBothListsWhenDeleted)
{
	callRecords.clear();
	Owner owner;
	Owner target;
	Connector *connector = new Connector('TARG', 0, &target);
	connector->SetChangeProc(&RecordChange);
	owner.connectorList.Append(connector);

	// Its own end is no change of target: the callback, whose cookie may be the dying owner, stays silent.
	delete connector;
	EXPECT_TRUE(owner.connectorList.Empty());
	EXPECT_EQ(target.GetFirstLink(), nullptr);
	EXPECT_TRUE(callRecords.empty());

	// Destroying the owner deletes its connectors, which leave the target's list.
	Owner *dying = new Owner;
	dying->connectorList.Append(new Connector('TARG', 0, &target));
	dying->connectorList.Append(new Connector('TARG', 0, &target));
	EXPECT_EQ(CountLinks(&target), 2);
	delete dying;
	EXPECT_EQ(target.GetFirstLink(), nullptr);
}

TEST(ConnectorTest, CopiesKeepTheDescriptionButNotTheTarget)
{
	callRecords.clear();
	Owner target;
	Connector original('SHAD', 'SPAC', 'SHDW', Connector::kConnectorMember);
	original = &target;
	original.SetChangeProc(&RecordChange);

	Connector copy(original);
	EXPECT_EQ(copy.GetConnectorKey(), 'SHAD');
	EXPECT_EQ(copy.GetRequiredNodeType(), 'SPAC');
	EXPECT_EQ(copy.GetRequiredSubtype(), 'SHDW');
	EXPECT_EQ(copy.GetConnectorFlags(), Connector::kConnectorMember);
	EXPECT_EQ(copy.GetTarget(), nullptr);
	EXPECT_EQ(CountLinks(&target), 1);

	// The copy gets a target here yet records nothing, so the callback was not copied along with
	// the key, types and flags.
	copy = &target;
	EXPECT_TRUE(callRecords.empty());

	Connector plain('TARG', 'MARK');
	EXPECT_EQ(plain.GetRequiredSubtype(), ~0U);
	EXPECT_EQ(plain.GetConnectorFlags(), 0U);
}

TEST(ConnectorTest, LookupByKeyTakesTheFrontmost)
{
	// Declared before its targets, so near and far are destroyed first and reset the connectors,
	// which the owner then deletes.
	Owner owner;
	Owner near;
	Owner far;
	owner.connectorList.Append(new Connector('TARG', 0, &far));
	owner.connectorList.Prepend(new Connector('TARG', 0, &near));
	owner.connectorList.Append(new Connector('ZONE', 0));

	EXPECT_EQ(owner.Find('TARG')->GetTarget(), &near);
	EXPECT_EQ(owner.Find('ZONE')->GetTarget(), nullptr);
	EXPECT_EQ(owner.Find('NONE'), nullptr);
}

TEST(ConnectorTest, CallbackMayDeleteItsConnectorWhileTheTargetDies)
{
	Owner owner;
	Owner *target = new Owner;
	for (int32 i = 0; i < 3; i++)
	{
		Connector *connector = new Connector('TARG', 0, target);
		connector->SetChangeProc(&DeleteOnChange);
		owner.connectorList.Append(connector);
	}

	// Joins the target's list behind the three connectors. Its reset shows that the walk over the
	// links gets past connectors deleted under it.
	Link plain(target);
	delete target;

	EXPECT_TRUE(owner.connectorList.Empty());
	EXPECT_EQ(plain.GetTarget(), nullptr);
}

TEST(ConnectorTest, LinkFollowsItsTarget)
{
	Owner one;
	Owner two;
	Link link;
	EXPECT_EQ(link.GetTarget(), nullptr);

	link.SetTarget(&one);
	link.SetTarget(&two);
	EXPECT_EQ(one.GetFirstLink(), nullptr);
	EXPECT_EQ(two.GetFirstLink(), &link);

	// A copied target starts with no links of its own.
	LinkTarget copy(two);
	EXPECT_EQ(copy.GetFirstLink(), nullptr);
	EXPECT_EQ(two.GetFirstLink(), &link);
}

TEST(ConnectorTest, BondLeavesBothListsFromEitherSide)
{
	// Bonds only carry the node and zone; stand-in addresses do for them.
	int32 nodeSlot = 0;
	int32 zoneSlot = 0;
	Node *node = reinterpret_cast<Node *>(&nodeSlot);
	Zone *zone = reinterpret_cast<Zone *>(&zoneSlot);

	List<BondReference> nodeBonds;
	List<Bond> zoneBonds;
	List<Bond> otherZoneBonds;

	// The constructor enters the bond in the node's list through a BondReference; the zone's list
	// needs the separate Append.
	Bond *first = new Bond(node, zone, &nodeBonds);
	zoneBonds.Append(first);
	Bond *second = new Bond(node, nullptr, &nodeBonds);
	otherZoneBonds.Append(second);

	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetNode(), node);
	EXPECT_EQ(first->GetZone(), zone);
	EXPECT_EQ(nodeBonds.First()->GetBond(), first);
	EXPECT_EQ(nodeBonds.Last()->GetBond(), second);

	delete first;
	EXPECT_TRUE(zoneBonds.Empty());
	EXPECT_EQ(nodeBonds.First()->GetBond(), second);

	// The node's list deleting its bonds, as a detached node does, empties the zone's list too.
	nodeBonds.Purge();
	EXPECT_TRUE(otherZoneBonds.Empty());

	// And the other way round.
	Bond *third = new Bond(node, zone, &nodeBonds);
	zoneBonds.Append(third);
	zoneBonds.Purge();
	EXPECT_TRUE(nodeBonds.Empty());
}

TEST(ConnectorTest, BondsComeFromTheirHeap)
{
	Heap *heap = &Memory<Bond>::heap;
	List<BondReference> nodeBonds;
	int64 before = heap->GetBytesInUse();
	// The pointer can be dropped because nodeBonds reaches the bond through its reference, and
	// Purge deletes it.
	new Bond(nullptr, nullptr, &nodeBonds);
	// At least, not exactly, sizeof(Bond): the heap may count more than the object itself.
	EXPECT_GE(heap->GetBytesInUse(), before + (int64) sizeof(Bond));
	nodeBonds.Purge();
	EXPECT_EQ(heap->GetBytesInUse(), before);
}
