#pragma once

#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

// Helpers for the tests of node kinds that travel in tree files: the memory form of a tree, the same data as a
// machine of the other byte order writes it, and the damage every tree reader must survive.
namespace KzTest
{
	typedef std::vector<Kz::uint8> TreeBytes;

	inline TreeBytes PackMemoryForm(Kz::Node *root, Kz::uint32 packFlags = 0)
	{
		TreeBytes data(root->GetTreeSize(packFlags));
		EXPECT_EQ(root->PackTree(data.data(), (Kz::uint32) data.size(), packFlags), Kz::kEngineOkay);
		return (data);
	}

	// Every field of the memory form is a 32-bit word, so reversing each word gives the other order's data.
	inline TreeBytes Reversed(const TreeBytes& data)
	{
		TreeBytes reversed(data);
		Kz::ReverseWords(reversed.data(), reversed.size() / 4);
		return (reversed);
	}

	// The tree read back from the memory form as this machine or one of the other byte order wrote it; the
	// read is expected to succeed.
	inline std::unique_ptr<Kz::Node> ReadMemoryForm(const TreeBytes& data, bool foreign)
	{
		TreeBytes input = (foreign) ? Reversed(data) : data;
		Kz::EngineResult result = Kz::kEngineOkay;
		std::unique_ptr<Kz::Node> read(Kz::Node::UnpackTree(input.data(), (Kz::uint32) input.size(), 0, &result));
		EXPECT_EQ(result, Kz::kEngineOkay) << ((foreign) ? "foreign" : "native");
		return (read);
	}

	inline std::vector<Kz::Node *> PreOrder(Kz::Node *root)
	{
		std::vector<Kz::Node *> nodes;
		for (Kz::Node *node = root; node; node = root->GetNextNode(node))
		{
			nodes.push_back(node);
		}

		return (nodes);
	}

	// Every prefix of the data is refused whole. Each word replaced by each of the values gives a tree or a
	// refusal, and a tree that arrives can be prepared and updated.
	inline void ExpectDamageHandled(const TreeBytes& data, std::initializer_list<Kz::uint32> values)
	{
		for (Kz::uint32 size = 0; size < data.size(); size += 4)
		{
			Kz::EngineResult result = Kz::kEngineOkay;
			std::unique_ptr<Kz::Node> read(Kz::Node::UnpackTree(data.data(), size, 0, &result));
			EXPECT_FALSE(read) << size;
			EXPECT_NE(result, Kz::kEngineOkay) << size;
		}

		for (Kz::uint32 position = 0; position < data.size(); position += 4)
		{
			for (Kz::uint32 value : values)
			{
				TreeBytes damaged(data);
				memcpy(&damaged[position], &value, 4);
				std::unique_ptr<Kz::Node> read(Kz::Node::UnpackTree(damaged.data(), (Kz::uint32) damaged.size(), 0));
				if (read)
				{
					read->Preprocess();
					read->Update();
				}
			}
		}
	}
}
