// libFuzzer target: the visual scripts' readers. The first byte chooses what the rest is:
//   0  an expression text, parsed, evaluated over values of every kind, packed and read back, evaluated again
//   1  a packed script object (values and graph), run by a script controller in a world for a few frames
//   2  a packed script controller with its saved states, resumed in a world for a few frames
// With KZ_FUZZ_SEEDS set to a folder, the target writes seeds of each kind there and ends.
#include "controllers/Expression.h"
#include "controllers/MethodFlow.h"
#include "controllers/ScriptController.h"
#include "controllers/ScriptObject.h"
#include "controllers/ScriptValue.h"
#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "devices/MessageMgr.h"
#include "world/NodeTree.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	uint64 fuzzCounter = 1000000;

	uint64 FuzzCounter(void)
	{
		return (fuzzCounter);
	}

	template <class type> type *AddValue(Map<Value> *map, const char *name, type *value, Type scope = Value::kScopeScript)
	{
		value->SetValueName(name);
		value->SetValueScope(scope);
		if (!map->Insert(value))
		{
			delete value;
			return (nullptr);
		}

		return (value);
	}

	// Values of every kind, as the expressions' names find them.
	void AddValues(Map<Value> *map)
	{
		AddValue(map, "n", new IntegerValue(5));
		AddValue(map, "f", new FloatValue(1.5F));
		AddValue(map, "b", new BooleanValue(true));
		StringValue *s = AddValue(map, "s", new StringValue);
		s->SetValue("05");
		ColorValue *c = AddValue(map, "c", new ColorValue);
		c->SetValue(ColorRGBA(0.5F, 0.25F, 1.0F, 1.0F));
		VectorValue *v = AddValue(map, "v", new VectorValue);
		v->SetValue(Vector3D(1.0F, 2.0F, 3.0F));
		PointValue *p = AddValue(map, "p", new PointValue);
		p->SetValue(Vector3D(4.0F, 5.0F, 6.0F));
		AddValue(map, "count", new IntegerValue(0), Value::kScopeObject);
	}

	// A script of the standard methods with a loop, a branch and a wait, over values of every kind.
	ScriptObject *NewScript(void)
	{
		ScriptObject *script = new ScriptObject;
		AddValues(script->GetValueMap());
		MethodGraph *graph = script->GetMethodGraph();

		ExpressionMethod *count = new ExpressionMethod("count + 1");
		count->SetOutputValueName("count");
		ExpressionMethod *test = new ExpressionMethod("count < 3");
		DelayMethod *delay = new DelayMethod(20);
		ExpressionMethod *mix = new ExpressionMethod("(n * f + 2) / 3 == p - v && b || s + \"x\" != c");
		mix->SetOutputValueName("b");
		RandomIntegerMethod *random = new RandomIntegerMethod;
		random->SetOutputValueName("n");
		GetStringLengthMethod *length = new GetStringLengthMethod;
		length->SetOutputValueName("n");
		Method *methods[] = {count, test, delay, mix, random, length};
		for (Method *method : methods)
		{
			graph->AddNode(method);
		}

		new Fiber(count, test);
		new Fiber(test, delay, Fiber::kFiberTrue);
		new Fiber(delay, count, Fiber::kFiberLoop);
		new Fiber(test, mix, Fiber::kFiberFalse);
		new Fiber(mix, random);
		new Fiber(random, length);
		return (script);
	}

	template <class type> std::vector<uint8> Pack(const type *packable, uint32 packFlags)
	{
		Packer measure;
		packable->PackType(measure);
		packable->Pack(measure, packFlags);
		std::vector<uint8> bytes(measure.GetSize());
		Packer packer(bytes.data(), (uint32) bytes.size());
		packable->PackType(packer);
		packable->Pack(packer, packFlags);
		return (bytes);
	}

	ScriptObject	*fixedScript = nullptr;

	// A world of one node with the controller, moved for a few frames of the clock, then deleted.
	void RunInWorld(ScriptController *controller, bool activate)
	{
		InfiniteZone *root = new InfiniteZone;
		ZoneObject *zoneObject = new InfiniteZoneObject;
		root->SetObject(zoneObject);
		zoneObject->Release();

		Node *node = new Node;
		node->SetController(controller);
		root->AppendSubnode(node);

		World *world = new World(root);
		if (world->Preprocess() == kEngineOkay)
		{
			if (activate)
			{
				controller->Activate(nullptr, nullptr);
			}

			for (int frame = 0; frame < 6; frame++)
			{
				fuzzCounter += 16000;
				TheTimeMgr->TimeTask();
				world->Move();
			}
		}

		delete world;
	}

	void WriteSeed(const char *folder, const char *name, uint8 mode, const std::vector<uint8>& bytes)
	{
		std::string path = std::string(folder) + "/" + name;
		FILE *file = fopen(path.c_str(), "wb");
		if (file)
		{
			fputc(mode, file);
			fwrite(bytes.data(), 1, bytes.size(), file);
			fclose(file);
		}
	}

	void WriteSeeds(const char *folder)
	{
		const char *const texts[] = {
			"(n + 1) * \"abc\" == f [b] << 3", "n * f + 2", "-v + p * 2", "c * 0.5 + c", "s + n", "!b || n >= 5 && f < 2",
			"n % 3 ^ 7 | 8 & ~1", "p - v == v", "\"text\" + 1.25", "((((n))))", "n << 33 >> 2", "f / 0", "n / 0", "abcdefghijklmno + 1"};
		int index = 0;
		for (const char *text : texts)
		{
			WriteSeed(folder, ("expression" + std::to_string(index++)).c_str(), 0, std::vector<uint8>(text, text + strlen(text)));
		}

		WriteSeed(folder, "script", 1, Pack(static_cast<const Object *>(fixedScript), 0));
		WriteSeed(folder, "scriptEditor", 1, Pack(static_cast<const Object *>(fixedScript), kPackEditor));

		// A run saved while its delay waits.
		ScriptController *controller = new ScriptController;
		controller->SetScriptObject(fixedScript);
		controller->SetScriptFlags(ScriptController::kScriptReentrant);
		InfiniteZone *root = new InfiniteZone;
		Node *node = new Node;
		node->SetController(controller);
		root->AppendSubnode(node);
		World *world = new World(root);
		if (world->Preprocess() == kEngineOkay)
		{
			controller->Activate(nullptr, nullptr);
			world->Move();
			WriteSeed(folder, "controller", 2, Pack(static_cast<const Controller *>(controller), 0));
		}

		delete world;
	}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&FuzzCounter, 1000000);
	if ((Manager<Engine>::New() != kEngineOkay) || (Manager<TimeMgr>::New() != kEngineOkay) || (Manager<MessageMgr>::New() != kEngineOkay) || (WorldMgr::New() != kEngineOkay))
	{
		abort();
	}

	TheMessageMgr->BeginSinglePlayerGame();
	Method::RegisterStandardMethods();
	fixedScript = NewScript();

	const char *folder = getenv("KZ_FUZZ_SEEDS");
	if (folder)
	{
		WriteSeeds(folder);
		exit(0);
	}

	return (0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8 *data, size_t size)
{
	if ((size < 1) || (size > 0x100000))
	{
		return (0);
	}

	uint8 mode = data[0];
	std::vector<uint8> copy(data + 1, data + size);
	uint32 length = (uint32) copy.size();
	if (mode == 0)
	{
		ScriptState state;
		AddValues(state.GetValueMap());
		std::string text(copy.begin(), copy.end());
		ExpressionMethod method;
		if (method.SetExpressionText(text.c_str()))
		{
			method.GetRootNode()->Evaluate(&state);
			method.Execute(&state);

			std::vector<uint8> bytes = Pack(static_cast<const Method *>(&method), kPackEditor);
			Unpacker unpacker(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, kNodeTreeVersion);
			Method *read = Method::Construct(unpacker);
			if (read)
			{
				unpacker.Skip(4);
				read->Unpack(unpacker, kPackEditor);
				ExpressionNode *root = static_cast<ExpressionMethod *>(read)->GetRootNode();
				if (root)
				{
					root->Evaluate(&state);
				}

				delete read;
			}
		}
	}
	else if (mode == 1)
	{
		Unpacker unpacker(copy.data(), length, kPackNativeOrder, kNodeTreeVersion);
		if (unpacker.PeekType() == kObjectScript)
		{
			unpacker.Skip(4);
			ScriptObject *object = new ScriptObject;
			object->Unpack(unpacker, kPackEditor);
			if (unpacker.GetResult() == kEngineOkay)
			{
				ScriptController *controller = new ScriptController;
				controller->SetScriptObject(object);
				RunInWorld(controller, true);
			}

			object->Release();
		}
	}
	else if (mode == 2)
	{
		Unpacker unpacker(copy.data(), length, kPackNativeOrder, kNodeTreeVersion);
		unpacker.Skip(4);
		ScriptController *controller = new ScriptController;
		controller->Unpack(unpacker, 0);
		if (unpacker.GetResult() == kEngineOkay)
		{
			// Outside a tree the object links are not resolved: the fixed script stands in for them.
			controller->SetScriptObject(fixedScript);
			for (ScriptState *state = controller->GetFirstSavedState(); state; state = state->Next())
			{
				state->SetScriptObject(fixedScript);
			}

			RunInWorld(controller, false);
		}
		else
		{
			delete controller;
		}
	}

	return (0);
}
