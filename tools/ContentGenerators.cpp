#include "ContentGenerators.h"
#include "SourceText.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

using namespace Kz;
using namespace KzTools;

namespace
{
	// The same seed gives the same city on every machine: no library random numbers.
	class Dice
	{
		private:

			uint32		state;

		public:

			explicit Dice(uint32 seed) : state(seed * 2654435761U + 1U)
			{
			}

			// 0 to n - 1.
			int32 Roll(int32 n)
			{
				state = state * 1664525U + 1013904223U;
				return ((int32) ((state >> 8) % (uint32) n));
			}

			float Between(float low, float high)
			{
				return (low + (high - low) * (float) Roll(10001) / 10000.0F);
			}
	};

	std::string Number(float value)
	{
		char text[32];
		snprintf(text, sizeof(text), "%.3f", value);
		return (text);
	}

	std::string At(float x, float y, float z)
	{
		return ("position " + Number(x) + " " + Number(y) + " " + Number(z) + "\n");
	}

	// The walking surfaces, by their place in the game's list of footstep sounds.
	enum
	{
		kSurfaceAsphalt,
		kSurfaceGravel,
		kSurfaceGrass,
		kSurfaceMetal
	};

	// A geometry's walking-surface property, which picks the footsteps heard on it.
	std::string Surface(int32 surface)
	{
		return ("property wlks {\nsetting TYPE " + std::to_string(surface) + "\n}\n");
	}

	// The same on a surface that the rain makes wet and shiny.
	std::string WetSurface(int32 surface)
	{
		return (Surface(surface) + "property wet { }\n");
	}

	// The materials a generator draws with, by name: a material's block is written at its first use in the
	// generated source and named after that.
	class Palette
	{
		private:

			const std::map<std::string, std::string>&		looks;
			std::set<std::string>							written;

		public:

			explicit Palette(const std::map<std::string, std::string>& l) : looks(l)
			{
			}

			std::string Use(const std::string& name)
			{
				auto look = looks.find(name);
				if ((look == looks.end()) || (!written.insert(name).second))
				{
					return ("material \"" + name + "\"\n");
				}

				return ("material \"" + name + "\" { " + look->second + " }\n");
			}
	};

	// Facades repeat one storey of 4 by 3 m; the plaster takes the house's colour, the brick its own.
	const std::map<std::string, std::string> kCityLooks =
	{
		{"earth", "color C8C4A8 texture texture/city/grass repeat 3 3"},
		{"road", "color FFFFFF texture texture/city/asphalt repeat 4 4"},
		{"markingX", "color FFFFFF texture texture/city/markingX repeat 6 1"},
		{"markingY", "color FFFFFF texture texture/city/markingY repeat 1 6"},
		{"pavement", "color FFFFFF texture texture/city/pavement repeat 2 2"},
		{"roof", "color FFFFFF texture texture/city/roof repeat 2 2"},
		{"house0", "color E8D8B8 texture texture/city/facadePlaster repeat 4 3"},
		{"house1", "color F0E8E0 texture texture/city/facadeBrick repeat 4 3"},
		{"house2", "color F4F0E8 texture texture/city/facadePlaster repeat 4 3"},
		{"house3", "color B8C8D4 texture texture/city/facadePlaster repeat 4 3"},
		{"house4", "color E0C088 texture texture/city/facadePlaster repeat 4 3"},
		{"house5", "color D0B8A8 texture texture/city/facadeBrick repeat 4 3"},
		{"landmark", "color D8D0BC texture texture/city/facadePlaster repeat 4 3"},
		{"tower", "color CCC4B0 texture texture/city/pavement repeat 0.125 2"},
		{"spire", "color 4C7064 specular 90B0A0 20"},
		{"metal", "color 4A4E52 specular C0C0C0 40"},
		{"lamp", "color FFE4A8 glow 1.2"},
		{"red", "color E02818 glow 1"}, {"yellow", "color E8B020 glow 1"}, {"green", "color 20C040 glow 1"}, {"walk", "color F0F0F0 glow 1"},
		{"sign", "color 1E5AA8 specular FFFFFF 30"},
		{"shelter", "color 7C8C90 specular FFFFFF 20"},
		{"glass", "color 90A8B460 specular FFFFFF 60"},
		{"edge", "color B4B0A8 texture texture/city/pavement repeat 2 2"}
	};

	const std::map<std::string, std::string> kVehicleLooks =
	{
		{"paint0", "color B02020 specular FFFFFF 40"}, {"paint1", "color 2048A0 specular FFFFFF 40"}, {"paint2", "color D8D8D4 specular FFFFFF 40"},
		{"paint3", "color 202224 specular FFFFFF 40"}, {"paint4", "color 8A8E92 specular FFFFFF 40"}, {"paint5", "color 2E6A3C specular FFFFFF 40"},
		{"paint6", "color D8C040 specular FFFFFF 40"}, {"paint7", "color 6A3A28 specular FFFFFF 40"},
		{"window", "color 1C2630 specular FFFFFF 80"}, {"tyre", "color 18181A"}, {"headlight", "color FFF4D8 glow 1"},
		{"brakelight", "color C01010 glow 0.8"}, {"blinker", "color F09018 glow 0.8"}, {"taxi", "color F0C820 glow 0.9"}
	};

	const std::map<std::string, std::string> kPersonLooks =
	{
		{"skin0", "color E0B898"}, {"skin1", "color C08E6A"}, {"skin2", "color 8A5C40"}, {"skin3", "color F0CCB0"},
		{"cloth0", "color 30405A"}, {"cloth1", "color 7A2A2A"}, {"cloth2", "color 3C5A3C"}, {"cloth3", "color 8A7A5A"},
		{"cloth4", "color 4A4A50"}, {"cloth5", "color A8A8B0"}, {"cloth6", "color 5A3A6A"}, {"cloth7", "color C08A30"}
	};

	// The object line of a primitive of the type, with settings of its own when there are any.
	std::string PrimitiveObject(const std::string& type, const std::string& size, const std::string& objectSettings)
	{
		return ((objectSettings.empty()) ? "object GEOM PRIM " + type + " { size " + size + " }\n" : "object GEOM PRIM " + type + " {\nsize " + size + "\n" + objectSettings + "}\n");
	}

	// A box whose corner lies at the position (boxes grow from their corner along +x +y +z).
	std::string Box(const std::string& name, float x, float y, float z, float sx, float sy, float sz, const std::string& look = std::string(), const std::string& objectSettings = std::string())
	{
		std::string size = Number(sx) + " " + Number(sy) + " " + Number(sz);
		return ("node GEOM PRIM BOX \"" + name + "\" {\n" + At(x, y, z) + PrimitiveObject("BOX", size, objectSettings) + look + "}\n");
	}

	// A box centred on x and y, standing on z.
	std::string CentredBox(const std::string& name, float x, float y, float z, float sx, float sy, float sz, const std::string& look = std::string())
	{
		return (Box(name, x - sx * 0.5F, y - sy * 0.5F, z, sx, sy, sz, look));
	}

	std::string Cylinder(const std::string& name, float x, float y, float z, float radius, float height, const std::string& look = std::string())
	{
		return ("node GEOM PRIM CYLD \"" + name + "\" {\n" + At(x, y, z) + "object GEOM PRIM CYLD { size " + Number(radius) + " " + Number(radius) + " " + Number(height) + " }\n" + look + "}\n");
	}

	std::string Sphere(const std::string& name, float x, float y, float z, float radius, const std::string& look = std::string(), const std::string& objectSettings = std::string())
	{
		std::string size = Number(radius) + " " + Number(radius) + " " + Number(radius);
		return ("node GEOM PRIM SPHR \"" + name + "\" {\n" + At(x, y, z) + PrimitiveObject("SPHR", size, objectSettings) + look + "}\n");
	}

	// The static collision of a solid, which the game's physics gathers by the "phy" name: a shape like the
	// solid's, not drawn, casting no shadow and left out of the engine's own collision, which the solid answers.
	std::string Collision(const std::string& shape, const std::string& name, float x, float y, float z, float sx, float sy, float sz)
	{
		std::string object = "object GEOM PRIM " + shape + " {\nsize " + Number(sx) + " " + Number(sy) + " " + Number(sz) + "\n";
		object += "setting GEOM IVIS true\nsetting GEOM STEN false\nsetting COLL DTCT false\n}\n";
		return ("node GEOM PRIM " + shape + " \"phy" + name + "\" {\n" + At(x, y, z) + object + "}\n");
	}

	std::string Locator(const std::string& type, const std::string& name, float x, float y, float z, float degrees, const std::string& inside = std::string())
	{
		return ("node MARK LOCA \"" + name + "\" {\n" + At(x, y, z) + "rotation z " + Number(degrees) + "\nsetting LOCA TYPE \"" + type + "\"\n" + inside + "}\n");
	}

	bool ReadNumbers(const std::vector<std::string>& words, size_t first, size_t count, float *value)
	{
		for (size_t a = 0; a < count; a++)
		{
			if ((first + a >= words.size()) || (!ParseFloat(words[first + a], value[a])))
			{
				return (false);
			}
		}

		return (true);
	}

	// Streets run along x at y = j P and along y at x = i P, P being the block pitch; block (i, j) lies between.
	struct CityPlan
	{
		int32		columns = 0;
		int32		rows = 0;
		float		block = 0.0F;
		float		street = 0.0F;
		int32		seed = 0;
		int32		stops = 0;

		// The block whose two front houses make way for a yard behind the street, or none.
		int32		yardColumn = -1;
		int32		yardRow = -1;

		float Pitch(void) const
		{
			return (block + street);
		}

		// The near corner of block (i, j), on the pavement's edge.
		float BlockX(int32 i) const
		{
			return ((float) i * Pitch() + street * 0.5F);
		}

		float BlockY(int32 j) const
		{
			return ((float) j * Pitch() + street * 0.5F);
		}
	};

	constexpr float kPavementHeight = 0.15F;
	constexpr float kPavementWidth = 4.0F;

	std::string CityGround(const CityPlan& plan, Palette& palette)
	{
		float width = (float) plan.columns * plan.Pitch() + plan.street;
		float depth = (float) plan.rows * plan.Pitch() + plan.street;
		// The markings are drawn merged; the earth and the streets keep their walking surfaces apart.
		std::string source = "node \"Ground\" {\nmerge\n";
		// The earth lies below everything that stands on it: its shadow would fall only under the ground.
		source += Box("Earth", -plan.street * 0.5F - 40.0F, -plan.street * 0.5F - 40.0F, -0.5F, width + 80.0F, depth + 80.0F, 0.48F, palette.Use("earth") + Surface(kSurfaceGrass), "setting GEOM STEN false\n");
		// The streets and the earth beside them are one plane for the physics.
		source += Collision("BOX", "Ground", -plan.street * 0.5F - 40.0F, -plan.street * 0.5F - 40.0F, -0.5F, width + 80.0F, depth + 80.0F, 0.5F);
		for (int32 j = 0; j <= plan.rows; j++)
		{
			source += Box("StreetX-" + std::to_string(j), -plan.street * 0.5F, (float) j * plan.Pitch() - plan.street * 0.5F, -0.02F, width, plan.street, 0.02F, palette.Use("road") + WetSurface(kSurfaceAsphalt));
		}

		for (int32 i = 0; i <= plan.columns; i++)
		{
			source += Box("StreetY-" + std::to_string(i), (float) i * plan.Pitch() - plan.street * 0.5F, -plan.street * 0.5F, -0.02F, plan.street, depth, 0.02F, palette.Use("road") + WetSurface(kSurfaceAsphalt));
		}

		// The dashed middle lines, one a street between two junctions.
		for (int32 j = 0; j <= plan.rows; j++)
		{
			for (int32 i = 0; i < plan.columns; i++)
			{
				source += Box("MarkingX-" + std::to_string(i) + "-" + std::to_string(j), plan.BlockX(i), (float) j * plan.Pitch() - 0.075F, 0.0F, plan.block, 0.15F, 0.005F, palette.Use("markingX"));
			}
		}

		for (int32 i = 0; i <= plan.columns; i++)
		{
			for (int32 j = 0; j < plan.rows; j++)
			{
				source += Box("MarkingY-" + std::to_string(i) + "-" + std::to_string(j), (float) i * plan.Pitch() - 0.075F, plan.BlockY(j), 0.0F, 0.15F, plan.block, 0.005F, palette.Use("markingY"));
			}
		}

		return (source + "}\n");
	}

	// The landmarks take the first blocks; the depot is built by hand beside the grid. Each block draws its static
	// geometry (houses, roofs, landmarks, the posts of its lamps) merged, a mesh a material; what the game or
	// the weather reaches by its properties stays apart.
	std::string CityBlocks(const CityPlan& plan, Dice& dice, Palette& palette, const std::map<std::string, std::string>& posts)
	{
		static const char *const kLandmark[4] = {"TownHall", "Church", "Market", "Tower"};
		std::string source = "node \"Blocks\" {\n";
		int32 landmark = 0;
		for (int32 j = 0; j < plan.rows; j++)
		{
			for (int32 i = 0; i < plan.columns; i++)
			{
				std::string tag = std::to_string(i) + "-" + std::to_string(j);
				float x = plan.BlockX(i);
				float y = plan.BlockY(j);
				source += "node \"Block-" + tag + "\" {\nmerge\n";
				source += Box("Pavement-" + tag, x, y, 0.0F, plan.block, plan.block, kPavementHeight, palette.Use("pavement") + WetSurface(kSurfaceAsphalt));
				source += Collision("BOX", "Pavement-" + tag, x, y, 0.0F, plan.block, plan.block, kPavementHeight);
				float inner = plan.block - 2.0F * kPavementWidth;
				float ground = kPavementHeight;
				if (((i + j * 3) % 5 == 2) && (landmark < 4))
				{
					float cx = x + plan.block * 0.5F;
					float cy = y + plan.block * 0.5F;
					std::string name = kLandmark[landmark++];
					source += "node \"" + name + "\" {\n";
					source += CentredBox(name + "-Hall", cx, cy, ground, inner * 0.8F, inner * 0.6F, 14.0F, palette.Use("landmark"));
					source += Cylinder(name + "-Tower", cx + inner * 0.3F, cy, ground, 3.0F, 36.0F + 8.0F * (float) landmark, palette.Use("tower"));
					source += Collision("BOX", name + "-Hall", cx - inner * 0.4F, cy - inner * 0.3F, ground, inner * 0.8F, inner * 0.6F, 14.0F);
					source += Collision("CYLD", name + "-Tower", cx + inner * 0.3F, cy, ground, 3.0F, 3.0F, 36.0F + 8.0F * (float) landmark);
					source += "node GEOM PRIM CONE \"" + name + "-Spire\" {\n" + At(cx + inner * 0.3F, cy, ground + 36.0F + 8.0F * (float) landmark) + "object GEOM PRIM CONE { size 3.5 3.5 9 }\n" + palette.Use("spire") + "}\n";
					source += "}\n";
				}
				else
				{
					// Two rows of two houses, set back from the pavement.
					for (int32 k = 0; k < 4; k++)
					{
						float hx = x + kPavementWidth + (float) (k & 1) * inner * 0.5F;
						float hy = y + kPavementWidth + (float) (k >> 1) * inner * 0.5F;
						// The dice rolls for every house, so that a yard leaves the rest of the city as it was.
						float height = dice.Between(8.0F, 26.0F);
						if ((i == plan.yardColumn) && (j == plan.yardRow) && (k < 2))
						{
							continue;
						}

						std::string name = "House-" + tag + "-" + std::to_string(k);
						std::string facade = palette.Use("house" + std::to_string((i * 7 + j * 5 + k * 3) % 6));
						source += Box(name, hx + 0.5F, hy + 0.5F, ground, inner * 0.5F - 1.0F, inner * 0.5F - 1.0F, height, facade);
						source += Box(name + "-Roof", hx + 0.2F, hy + 0.2F, ground + height, inner * 0.5F - 0.4F, inner * 0.5F - 0.4F, 0.6F, palette.Use("roof"));
						source += Collision("BOX", name, hx + 0.5F, hy + 0.5F, ground, inner * 0.5F - 1.0F, inner * 0.5F - 1.0F, height + 0.6F);
					}
				}

				auto post = posts.find(tag);
				if (post != posts.end())
				{
					source += post->second;
				}

				source += "}\n";
			}
		}

		return (source + "}\n");
	}

	// Lamps stand on the pavements along the streets running along x, two a block side. Their posts go to the
	// block they stand on, by its tag, to be merged with its other static geometry; the locator keeps the light,
	// the flare and the post's stand-in.
	std::string CityLamps(const CityPlan& plan, Palette& palette, std::map<std::string, std::string>& posts)
	{
		std::string source = "node \"StreetLamps\" {\n";
		int32 count = 0;
		for (int32 j = 0; j <= plan.rows; j++)
		{
			for (int32 i = 0; i < plan.columns; i++)
			{
				for (int32 k = 0; k < 2; k++)
				{
					float x = plan.BlockX(i) + plan.block * (0.25F + 0.5F * (float) k);
					float side = (j < plan.rows) ? 1.0F : -1.0F;
					float y = (float) j * plan.Pitch() + side * (plan.street * 0.5F + 0.6F);
					std::string name = "Lamp-" + std::to_string(++count);
					std::string tag = std::to_string(i) + "-" + std::to_string((j < plan.rows) ? j : j - 1);
					std::string& post = posts[tag];
					float z = kPavementHeight;
					post += Cylinder("Pole", x, y, z, 0.08F, 6.0F, palette.Use("metal"));
					post += Box("Arm", x - 0.05F, y + ((side > 0.0F) ? -1.2F : 0.0F), z + 5.9F, 0.1F, 1.2F, 0.1F, palette.Use("metal"));
					post += CentredBox("Lantern", x, y - side * 1.1F, z + 5.7F, 0.4F, 0.3F, 0.2F, palette.Use("lamp"));
					std::string inside = Collision("BOX", "Pole", -0.08F, -0.08F, 0.0F, 0.16F, 0.16F, 6.0F);
					// Every lamp shares the first one's light object and flare: a pool of 18 m below a 5.7 m pole,
					// and a glare seen from afar, which the game switches on at night.
					std::string object = (count == 1) ? "object LITE PONT \"streetLamp\" {\nsize 18\nsetting LITE COLR FFE0A0\n}\n" : "object \"streetLamp\"\n";
					inside += "node LITE PONT \"Light\" {\n" + At(0.0F, -side * 1.1F, 5.7F) + object + "}\n";
					std::string flare = (count == 1) ? "object EFCT FLAR \"lampFlare\" {\nsize 1.2\nsetting FLAR COLR FFD890\nsetting FLAR TNAM \"texture/FireFlare\"\n}\n" : "object \"lampFlare\"\n";
					inside += "node EFCT FLAR \"Flare\" {\n" + At(0.0F, -side * 1.1F, 5.55F) + flare + "}\n";
					source += Locator("lamp", name, x, y, kPavementHeight, 0.0F, inside);
				}
			}
		}

		return (source + "}\n");
	}

	// The eight lamps of a signal head, stacked on a pole; group 1 faces the streets along x. The lamps cast no
	// shadow: beside the pole's they would be specks, each a volume of its own in every daylit frame.
	std::string SignalHead(float offset, Palette& palette)
	{
		static const char *const kLamp[8] = {"red1", "yellow1", "green1", "walk1", "red2", "yellow2", "green2", "walk2"};
		static const char *const kLook[4] = {"red", "yellow", "green", "walk"};
		std::string source = Cylinder("Pole", 0.0F, 0.0F, 0.0F, 0.07F, 4.2F, palette.Use("metal"));
		source += Collision("BOX", "Pole", -0.07F, -0.07F, 0.0F, 0.14F, 0.14F, 4.2F);
		for (int32 a = 0; a < 8; a++)
		{
			float z = 3.9F - 0.3F * (float) (a % 4);
			float x = (a < 4) ? offset : 0.0F;
			float y = (a < 4) ? 0.0F : offset;
			source += Sphere(kLamp[a], x, y, z, 0.11F, palette.Use(kLook[a % 4]), "setting GEOM STEN false\n");
		}

		return (source);
	}

	// A car whose front is in a signal trigger when it is switched on comes to rest over the next 15 m. The
	// triggers begin that far before the stop line, which lies as far before the junction's edge as they are
	// deep, so that a car stops short of the crossing even when its trigger comes on under it.
	constexpr float kSignalStopDistance = 15.0F;

	// Deep enough that a fast car's front lands in a trigger in some frame.
	constexpr float kSignalTriggerDepth = 2.0F;

	// A signal trigger, from the corner over the size; it reaches a metre below the road. Unnamed: a car that
	// meets a named trigger blinks toward the turn it names until it leaves the next curve, and the city's lanes
	// run straight through every junction.
	std::string StopTrigger(float x, float y, float sx, float sy)
	{
		return ("node TRIG SIGL {\n" + At(x, y, -1.0F) + "object TRIG SIGL { size " + Number(sx) + " " + Number(sy) + " 4 }\n}\n");
	}

	// Every inner junction has a signal. Each of its four approaches has a stop trigger over the lane that enters
	// the junction alone, so that a car leaving the junction by the lane beside it is not held; "TriggersS" holds
	// those of the streets along x, "TriggersA" those along y.
	std::string CitySignals(const CityPlan& plan, Palette& palette)
	{
		std::string source = "node \"Signals\" {\n";
		std::string groupS;
		std::string groupA;
		float half = plan.street * 0.5F;
		float nearEdge = half + kSignalTriggerDepth + kSignalStopDistance;
		float farEdge = nearEdge - kSignalTriggerDepth;
		for (int32 j = 1; j < plan.rows; j++)
		{
			for (int32 i = 1; i < plan.columns; i++)
			{
				float x = (float) i * plan.Pitch();
				float y = (float) j * plan.Pitch();
				std::string tag = std::to_string(i) + "-" + std::to_string(j);
				// The traffic property makes the locator a traffic light that the traffic manager switches.
				source += Locator("sigl", "Signal-" + tag, x + half + 0.5F, y + half + 0.5F, kPavementHeight, 0.0F, "property traf { }\n" + SignalHead(0.2F, palette));
				// Traffic keeps to the right: eastward south of the middle line, westward north of it, northward
				// east of it and southward west of it.
				groupS += StopTrigger(x - nearEdge, y - half, kSignalTriggerDepth, half);
				groupS += StopTrigger(x + farEdge, y, kSignalTriggerDepth, half);
				groupA += StopTrigger(x, y - nearEdge, half, kSignalTriggerDepth);
				groupA += StopTrigger(x - half, y + farEdge, half, kSignalTriggerDepth);
			}
		}

		source += Locator("trig", "TriggersS", 0.0F, 0.0F, 0.0F, 0.0F, groupS);
		source += Locator("trig", "TriggersA", 0.0F, 0.0F, 0.0F, 0.0F, groupA);
		return (source + "}\n");
	}

	// A path a lane, in the lane's direction of travel (traffic keeps to the right), with a segment from each
	// junction to the next: the traffic starts its cars at the beginnings of segments.
	std::string CityLane(int32 number, int32 count, float x, float y, float dx, float dy)
	{
		std::string source = "node MARK PATH \"Lane-" + std::to_string(number) + "\" {\n";
		for (int32 k = 0; k < count; k++)
		{
			float ax = x + dx * (float) k;
			float ay = y + dy * (float) k;
			source += "segment LINE " + Number(ax) + " " + Number(ay) + " 0 " + Number(ax + dx) + " " + Number(ay + dy) + " 0\n";
		}

		return (source + "}\n");
	}

	std::string CityLanes(const CityPlan& plan)
	{
		std::string source = "node \"Traffic\" {\n";
		float lane = plan.street * 0.25F;
		float pitch = plan.Pitch();
		float width = (float) plan.columns * pitch;
		float depth = (float) plan.rows * pitch;
		int32 count = 0;
		for (int32 j = 0; j <= plan.rows; j++)
		{
			float y = (float) j * pitch;
			source += CityLane(++count, plan.columns, 0.0F, y - lane, pitch, 0.0F);
			source += CityLane(++count, plan.columns, width, y + lane, -pitch, 0.0F);
		}

		for (int32 i = 0; i <= plan.columns; i++)
		{
			float x = (float) i * pitch;
			source += CityLane(++count, plan.rows, x + lane, 0.0F, 0.0F, pitch);
			source += CityLane(++count, plan.rows, x - lane, depth, 0.0F, -pitch);
		}

		return (source + "}\n");
	}

	bool GenerateWayMarker(const std::vector<std::string>& words, std::string& source, std::string& error);

	// Where the bus stands at a stop, shown by the game's "go here" marker while the free tour's route leads
	// there: the plate lies in the lane from the stop's shelter back a bus length, so that the bus's front door
	// (near its front) comes to stand before the waiting people, and the column stands on the kerb just ahead.
	// Hidden until the game shows it; outside the stop's own subtree, which the game hides while the camera is
	// far, so that the marker is seen from far off.
	std::string StopPlace(const std::string& name, float x, float y, float heading, bool first)
	{
		// In the stop's frame: its x along the direction of travel, the kerb at y 1.5.
		const float kBack = -11.0F;
		const float kKerbSide = 1.7F;
		const float kLength = 12.5F;
		const float kDepth = 3.0F;
		float angle = heading * 0.01745329F;
		float c = std::cos(angle);
		float s = std::sin(angle);
		float px = x + kBack * c - kKerbSide * s;
		float py = y + kBack * s + kKerbSide * c;

		std::string marker;
		std::string error;
		GenerateWayMarker({Number(kLength), Number(kDepth), Number(kLength + 2.0F), Number(-1.2F)}, marker, error);

		// One generator's output defines the marker's material once; the later places use it by name.
		if (!first)
		{
			const std::string definition = "material \"wayMarker\" { color FFCC00 glow 1.6 }";
			size_t at = marker.find(definition);
			if (at != std::string::npos)
			{
				marker.replace(at, definition.size(), "material \"wayMarker\"");
			}
		}

		std::string place = "node GEOM PRIM BOX \"" + name + "\" {\n" + At(px, py, 0.0F) + "rotation z " + Number(heading) + "\nsetting NODE DSBL true\n";
		place += PrimitiveObject("BOX", Number(kLength) + " " + Number(kDepth) + " 0.02", "setting GEOM IVIS true\nsetting COLL DTCT false\n");
		return (place + marker + "}\n");
	}

	// Stops stand on the pavement at the middle of a block side, facing along the street (x axis along
	// the direction of travel of the lane beside them), so that the street lies on their +y side; they take the
	// streets along x in turn.
	std::string CityStops(const CityPlan& plan, Palette& palette)
	{
		std::string source = "node \"BusStops\" {\n";
		for (int32 n = 0; n < plan.stops; n++)
		{
			int32 j = n % (plan.rows + 1);
			int32 i = (n / (plan.rows + 1)) % plan.columns;
			float side = (j > 0) ? -1.0F : 1.0F;
			float x = plan.BlockX(i) + plan.block * 0.5F;
			float y = (float) j * plan.Pitch() + side * (plan.street * 0.5F + 1.5F);
			float heading = (side < 0.0F) ? 0.0F : 180.0F;
			// The trigger's script tells the game that the bus has come to the stop: it reaches from behind the
			// stop to the middle of the lane.
			float lane = 1.5F + plan.street * 0.25F;
			std::string inside;
			inside += "node TRIG BOX \"trigger\" {\n" + At(-8.0F, lane - plan.street * 0.5F, 0.0F) + "object TRIG BOX { size 16 " + Number(plan.street * 0.5F) + " 4 }\n"
					"script bstp\n}\n";
			// The sign shows the stop's caption to a player who walks up to it; the stop's info property holds the
			// range of passengers its places wait for. The sign and the shelter's back wall stand behind the places,
			// which face the street, so that the people walk straight to the bus's door.
			inside += Box("info", -0.6F, -2.2F, 0.0F, 1.2F, 0.1F, 2.6F, palette.Use("sign") + "property capt { setting NAME \"Bus stop " + std::to_string(n + 1) + "\" }\n");
			inside += "property info {\nsetting MINV 0\nsetting MAXV 3\n}\n";
			inside += Box("Shelter-Roof", -3.0F, -2.5F, 2.6F, 6.0F, 2.0F, 0.1F, palette.Use("shelter"));
			inside += Box("Shelter-Wall", -3.0F, -2.5F, 0.0F, 6.0F, 0.1F, 2.6F, palette.Use("glass"));
			inside += Collision("BOX", "Shelter-Wall", -3.0F, -2.5F, 0.0F, 6.0F, 0.1F, 2.6F);
			for (int32 k = 0; k < 3; k++)
			{
				inside += Locator("pass", "pass" + std::to_string(k + 1), -2.0F + 2.0F * (float) k, -1.4F, 0.0F, 90.0F);
			}

			source += Locator("stop", "BS_" + std::to_string(n + 1), x, y, kPavementHeight, heading, inside);
			source += StopPlace("BS_" + std::to_string(n + 1) + "Place", x, y, heading, n == 0);
		}

		return (source + "}\n");
	}

	bool GenerateCity(const std::vector<std::string>& words, std::string& source, std::string& error)
	{
		CityPlan plan;
		float size[2];
		bool yard = ((words.size() == 9) && (words[6] == "yard") && (ParseInteger(words[7], plan.yardColumn)) && (ParseInteger(words[8], plan.yardRow)));
		if (((words.size() != 6) && (!yard)) || (!ParseInteger(words[0], plan.columns)) || (!ParseInteger(words[1], plan.rows)) || (!ReadNumbers(words, 2, 2, size))
				|| (!ParseInteger(words[4], plan.seed)) || (!ParseInteger(words[5], plan.stops)) || (plan.columns < 1) || (plan.rows < 1)
				|| (plan.columns * plan.rows > 400) || (size[0] < 20.0F) || (size[1] < 6.0F) || (plan.stops < 0) || (plan.stops > (plan.rows + 1) * plan.columns)
				|| ((yard) && ((plan.yardColumn < 0) || (plan.yardColumn >= plan.columns) || (plan.yardRow < 0) || (plan.yardRow >= plan.rows))))
		{
			error = "city takes COLUMNS ROWS BLOCK STREET SEED STOPS [yard I J] (blocks of 20 m or more, streets of 6 m or more, a stop at most a block side, the yard's block in the grid)";
			return (false);
		}

		plan.block = size[0];
		plan.street = size[1];
		Dice dice((uint32) plan.seed);
		Palette palette(kCityLooks);
		std::map<std::string, std::string> posts;
		std::string lamps = CityLamps(plan, palette, posts);
		source = CityGround(plan, palette);
		source += CityBlocks(plan, dice, palette, posts);
		source += lamps;
		source += CitySignals(plan, palette);
		source += CityLanes(plan);
		source += CityStops(plan, palette);
		return (true);
	}

	// The wall around the ground, which vehicles and people cannot pass: one straight piece a side of the outline
	// it follows, standing outside the outline (to the right going from point to point, so that an outline that
	// runs counter-clockwise seen from above keeps all of the ground). Where the outline turns left the pieces
	// reach past the corner by their thickness, which closes it; where it turns right they overlap already, and
	// the open ends stop at their points. Each piece is drawn and answers the engine's collision (people), and
	// has its "phy" stand-in for the game's physics (vehicles).
	bool GenerateEdge(const std::vector<std::string>& words, std::string& source, std::string& error)
	{
		float size[2];
		if ((words.size() < 6) || (words.size() % 2 != 0) || (!ReadNumbers(words, 0, 2, size)) || (size[0] <= 0.0F) || (size[1] <= 0.0F))
		{
			error = "edge takes HEIGHT THICKNESS and two or more points X Y of the outline";
			return (false);
		}

		size_t count = (words.size() - 2) / 2;
		std::vector<float> x(count);
		std::vector<float> y(count);
		for (size_t a = 0; a < count; a++)
		{
			float p[2];
			if (!ReadNumbers(words, 2 + a * 2, 2, p))
			{
				error = "edge: a point is two numbers X Y";
				return (false);
			}

			x[a] = p[0];
			y[a] = p[1];
			if ((a > 0) && (std::fabs(x[a] - x[a - 1]) + std::fabs(y[a] - y[a - 1]) < 0.01F))
			{
				error = "edge: two points of the outline coincide";
				return (false);
			}
		}

		// Whether the outline turns left at an inner point.
		auto leftTurn = [&x, &y, count](size_t a)
		{
			if ((a == 0) || (a + 1 >= count))
			{
				return (false);
			}

			return ((x[a] - x[a - 1]) * (y[a + 1] - y[a]) - (y[a] - y[a - 1]) * (x[a + 1] - x[a]) > 0.0F);
		};

		float height = size[0];
		float thickness = size[1];
		Palette palette(kCityLooks);
		source.clear();
		for (size_t a = 0; a + 1 < count; a++)
		{
			float dx = x[a + 1] - x[a];
			float dy = y[a + 1] - y[a];
			float length = std::sqrt(dx * dx + dy * dy);
			dx /= length;
			dy /= length;

			// The box grows along its x (the side) and its y (toward the ground) from its outer corner.
			float before = (leftTurn(a)) ? thickness : 0.0F;
			float after = (leftTurn(a + 1)) ? thickness : 0.0F;
			float cx = x[a] - before * dx + thickness * dy;
			float cy = y[a] - before * dy - thickness * dx;
			std::string place = At(cx, cy, -0.5F) + "rotation z " + Number(std::atan2(dy, dx) * 57.29578F) + "\n";
			std::string box = Number(length + before + after) + " " + Number(thickness) + " " + Number(height + 0.5F);
			std::string name = "Edge-" + std::to_string(a + 1);
			source += "node GEOM PRIM BOX \"" + name + "\" {\n" + place + "object GEOM PRIM BOX { size " + box + " }\n" + palette.Use("edge") + "}\n";
			source += "node GEOM PRIM BOX \"phy" + name + "\" {\n" + place + "object GEOM PRIM BOX {\nsize " + box + "\n";
			source += "setting GEOM IVIS true\nsetting GEOM STEN false\nsetting COLL DTCT false\n}\n}\n";
		}

		return (true);
	}

	// The game's one look for "go here": a yellow column with a beacon on top, tall enough to be seen over
	// houses and traffic from far off, and a plate of the same yellow on the ground of the place. It gives off
	// its own light, so that the night does not darken it; it casts no shadow, stops nobody, and is drawn from
	// as far as the view reaches (the game culls small geometry by its size otherwise).
	bool GenerateWayMarker(const std::vector<std::string>& words, std::string& source, std::string& error)
	{
		float value[4];
		if ((words.size() != 4) || (!ReadNumbers(words, 0, 4, value)) || (value[0] <= 0.0F) || (value[1] <= 0.0F))
		{
			error = "wayMarker takes WIDTH DEPTH X Y: the plate's size from the node's origin and the column's place";
			return (false);
		}

		const std::string settings = "setting GEOM STEN false\nsetting COLL DTCT false\n";
		const std::string far = "property VISB { setting RANG 2000 }\n";
		const std::string look = "material \"wayMarker\" { color FFCC00 glow 1.6 }\n";
		source = "node \"wayMarker\" {\n";
		source += Box("wayMarker-Plate", 0.0F, 0.0F, 0.02F, value[0], value[1], 0.02F, look + far, settings);
		// Well over the tallest house of the city's blocks (26.6 m with its roof), so that it shows across a block.
		const float column = 40.0F;
		source += "node GEOM PRIM CYLD \"wayMarker-Column\" {\n" + At(value[2], value[3], 0.0F) + PrimitiveObject("CYLD", "0.8 0.8 " + Number(column), settings) + "material \"wayMarker\"\n" + far + "}\n";
		source += Sphere("wayMarker-Beacon", value[2], value[3], column + 0.5F, 1.5F, "material \"wayMarker\"\n" + far, settings);
		source += "}\n";
		return (true);
	}

	// The city's sectors, which the engine takes only directly below the world's root, each with its box zone
	// first: a square a street pitch wide around each junction ("Sector-I-J"), holding the starts of the lane
	// segments that leave it, so that the traffic starts cars there.
	bool GenerateCitySectors(const std::vector<std::string>& words, std::string& source, std::string& error)
	{
		CityPlan plan;
		float size[2];
		if ((words.size() != 4) || (!ParseInteger(words[0], plan.columns)) || (!ParseInteger(words[1], plan.rows)) || (!ReadNumbers(words, 2, 2, size))
				|| (plan.columns < 1) || (plan.rows < 1) || (plan.columns * plan.rows > 400) || (size[0] < 20.0F) || (size[1] < 6.0F))
		{
			error = "citySectors takes COLUMNS ROWS BLOCK STREET, as the city's (blocks of 20 m or more, streets of 6 m or more)";
			return (false);
		}

		plan.block = size[0];
		plan.street = size[1];
		float pitch = plan.Pitch();
		source.clear();
		for (int32 j = 0; j <= plan.rows; j++)
		{
			for (int32 i = 0; i <= plan.columns; i++)
			{
				source += "node MARK SECT \"Sector-" + std::to_string(i) + "-" + std::to_string(j) + "\" {\n" + At(((float) i - 0.5F) * pitch, ((float) j - 0.5F) * pitch, -10.0F);
				source += "setting SECT RANG " + Number(pitch * 0.75F) + "\nnode ZONE BOX \"Area\" {\nobject ZONE BOX { size " + Number(pitch) + " " + Number(pitch) + " 40 }\n}\n}\n";
			}
		}

		return (true);
	}

	// Where a car's parts go, given along its length (toward the front), across it (toward its left) and up. A
	// player's car drives toward -x with its left toward -y, as every vehicle the player drives; a traffic car,
	// which the traffic turns with its y axis along the road, drives along y with its right toward +x.
	struct CarFrame
	{
		bool	alongY = false;

		float X(float along, float left) const
		{
			return ((alongY) ? -left : -along);
		}

		float Y(float along, float left) const
		{
			return ((alongY) ? along : -left);
		}

		std::string Place(float along, float left, float up) const
		{
			return (At(X(along, left), Y(along, left), up));
		}

		// From the corner at the rear right, bottom, in the frame's own axes: a box's corner and size in the
		// model's.
		std::string BoxAt(float along, float left, float up, float sizeAlong, float sizeLeft) const
		{
			if (alongY)
			{
				return (At(-left - sizeLeft, along, up));
			}

			return (At(-along - sizeAlong, -left - sizeLeft, up));
		}

		std::string BoxSize(float sizeAlong, float sizeLeft, float sizeUp) const
		{
			return ((alongY) ? Number(sizeLeft) + " " + Number(sizeAlong) + " " + Number(sizeUp) : Number(sizeAlong) + " " + Number(sizeLeft) + " " + Number(sizeUp));
		}

		std::string Box(const std::string& name, float along, float left, float up, float sizeAlong, float sizeLeft, float sizeUp, const std::string& look) const
		{
			return ("node GEOM PRIM BOX \"" + name + "\" {\n" + BoxAt(along, left, up, sizeAlong, sizeLeft) + "object GEOM PRIM BOX { size " + BoxSize(sizeAlong, sizeLeft, sizeUp) + " }\n" + look + "}\n");
		}

		std::string Sphere(const std::string& name, float along, float left, float up, float radius, const std::string& look) const
		{
			return (::Sphere(name, X(along, left), Y(along, left), up, radius, look));
		}
	};

	// A wheel of a traffic car hangs in a pivot of its own at its centre: the traffic spins the wheel about its
	// axle (x) and steers the pivot about z, which leaves the car as it is.
	std::string TrafficWheel(const std::string& name, const CarFrame& frame, float along, float left, float radius, float width, const std::string& look)
	{
		float side = (left > 0.0F) ? 1.0F : -1.0F;
		std::string source = "node \"" + name + "_pivot\" {\n" + frame.Place(along, left - side * width * 0.5F, radius);
		source += "node GEOM PRIM CYLD \"" + name + "\" {\n" + At(-width * 0.5F, 0.0F, 0.0F) + "rotation y 90\nobject GEOM PRIM CYLD { size " + Number(radius) + " " + Number(radius) + " " + Number(width) + " }\n" + look;
		return (source + "property tire {\nsetting RADI " + Number(radius) + "\n}\n}\n}\n");
	}

	// A player's car turns its wheels from the physics, each straight below the car; x and y in the model's axes.
	std::string PlayerWheel(const std::string& name, float x, float y, float radius, float width, const std::string& look)
	{
		float inner = (y > 0.0F) ? -width : 0.0F;
		std::string source = "node GEOM PRIM CYLD \"" + name + "\" {\n" + At(x, y + inner, radius) + "rotation x -90\nobject GEOM PRIM CYLD { size " + Number(radius) + " " + Number(radius) + " " + Number(width) + " }\n" + look;
		return (source + "property tire {\nsetting RADI " + Number(radius) + "\n}\n}\n");
	}

	bool GenerateCar(const std::vector<std::string>& words, std::string& source, std::string& error)
	{
		float size[3];
		int32 seed = 0;
		bool taxi = false;
		bool blinkers = false;
		bool traffic = false;
		for (size_t a = 4; a < words.size(); a++)
		{
			taxi |= (words[a] == "taxi");
			blinkers |= (words[a] == "blinkers");
			traffic |= (words[a] == "traffic");
		}

		if ((words.size() < 4) || (words.size() > 4 + (size_t) taxi + (size_t) blinkers + (size_t) traffic) || (!ReadNumbers(words, 0, 3, size)) || (!ParseInteger(words[3], seed)) || (size[0] < 2.0F) || (size[1] < 1.0F) || (size[2] < 1.0F))
		{
			error = "car takes LENGTH WIDTH HEIGHT SEED [taxi] [blinkers] [traffic]";
			return (false);
		}

		// The car stands on its origin, at its centre.
		float length = size[0];
		float width = size[1];
		float height = size[2];
		float wheel = 0.32F;
		float tyreWidth = 0.22F;
		CarFrame frame;
		frame.alongY = traffic;
		Dice dice((uint32) seed);
		float cabin = dice.Between(0.45F, 0.6F);
		Palette palette(kVehicleLooks);
		std::string paint = (taxi) ? "paint6" : "paint" + std::to_string(dice.Roll(8));
		// The chassis is the body, with the cabin on it: the traffic cars read their length, mass, top speed
		// and acceleration from its car property, and each wheel's radius from its tire property. The cars
		// cruise at half their top speed; a speed rises by twice the square of the acceleration a second.
		float bodyHeight = height * 0.45F;
		float mass = 110.0F * length * width * height;
		float maxSpeed = (taxi) ? 110.0F : dice.Between(90.0F, 130.0F);
		float acceleration = dice.Between(0.95F, 1.25F);
		// A traffic car tells the side a road turns to by its first subnode's x offset, so the body comes first,
		// on the car's centre line, and holds the chassis.
		source = (traffic) ? "node \"body\" {\n" : std::string();
		source += "node GEOM PRIM BOX \"chassis\" {\n" + frame.BoxAt(-length * 0.5F, -width * 0.5F, wheel * 0.6F, length, width) + "object GEOM PRIM BOX { size " + frame.BoxSize(length, width, bodyHeight) + " }\n" + palette.Use(paint);
		source += "property carp {\nsetting LENG " + Number(length) + "\nsetting MASS " + Number(mass) + "\nsetting MAXS " + Number(maxSpeed) + "\nsetting ACCL " + Number(acceleration) + "\n}\n";

		// In the chassis's space, from its rear right corner.
		float cabinAlong = length * (1.0F - cabin) * 0.35F;
		float cabinLeft = width * 0.04F;
		if (traffic)
		{
			source += frame.Box("Cabin", cabinAlong, -width + cabinLeft, bodyHeight, length * cabin, width * 0.92F, height * 0.55F - wheel * 0.6F, palette.Use("window"));
		}
		else
		{
			// From the chassis's corner, which is its front left one.
			source += "node GEOM PRIM BOX \"Cabin\" {\n" + At(length * (1.0F - cabin) - cabinAlong, cabinLeft, bodyHeight) + "object GEOM PRIM BOX { size " + Number(length * cabin) + " " + Number(width * 0.92F) + " " + Number(height * 0.55F - wheel * 0.6F) + " }\n" + palette.Use("window") + "}\n";
		}

		source += (traffic) ? "}\n}\n" : "}\n";
		static const char *const kWheel[4] = {"steer_left", "steer_right", "rear_left", "rear_right"};
		for (int32 a = 0; a < 4; a++)
		{
			float along = ((a < 2) ? 0.34F : -0.34F) * length;
			float left = ((a & 1) ? -0.5F : 0.5F) * width;
			source += (traffic) ? TrafficWheel(kWheel[a], frame, along, left, wheel, tyreWidth, palette.Use("tyre")) : PlayerWheel(kWheel[a], frame.X(along, left), frame.Y(along, left), wheel, tyreWidth, palette.Use("tyre"));
		}

		float front = length * 0.5F;
		std::string light = palette.Use("headlight");
		source += "node \"light\" {\n" + frame.Sphere("HeadLeft", front, width * 0.35F, 0.7F, 0.1F, light) + frame.Sphere("HeadRight", front, -width * 0.35F, 0.7F, 0.1F, palette.Use("headlight")) + "}\n";
		std::string brake = palette.Use("brakelight");
		source += "node \"brake\" {\n" + frame.Sphere("BrakeLeft", -front, width * 0.38F, 0.75F, 0.08F, brake) + frame.Sphere("BrakeRight", -front, -width * 0.38F, 0.75F, 0.08F, palette.Use("brakelight")) + "}\n";
		for (int32 side = 0; side < 2; side++)
		{
			float left = ((side == 0) ? 0.45F : -0.45F) * width;
			std::string blink = palette.Use("blinker");
			// A car the player drives blinks by blinker controllers, which the car starts and stops; the
			// traffic switches its cars' blinkers itself.
			std::string controller = (blinkers) ? "controller blnk {\nsetting TIME -1\nsetting ENBT 450\nsetting DIST 450\nsetting INIT true\n}\n" : std::string();
			source += "node \"" + std::string((side == 0) ? "left_blink" : "right_blink") + "\" {\n" + controller + frame.Sphere("BlinkFront", front, left, 0.6F, 0.05F, blink) + frame.Sphere("BlinkBack", -front, left, 0.6F, 0.05F, palette.Use("blinker")) + "}\n";
		}

		if (taxi)
		{
			source += frame.Box("taxi", -0.25F, -0.1F, height, 0.5F, 0.2F, 0.15F, palette.Use("taxi"));
		}

		return (true);
	}

	// A box of a person's skinned mesh, centred on x and y between two heights, every corner on one skin
	// bone: its vertex lines, and its triangles (outward, counter-clockwise) for the block after them.
	struct PersonBox
	{
		std::string		vertices;
		std::string		triangles;
	};

	PersonBox PersonPart(int32 first, float x, float y, float z0, float z1, float sx, float sy, int32 bone)
	{
		PersonBox box;
		for (int32 corner = 0; corner < 8; corner++)
		{
			float cx = x + (((corner & 3) == 1) || ((corner & 3) == 2) ? 0.5F : -0.5F) * sx;
			float cy = y + (((corner & 3) >= 2) ? 0.5F : -0.5F) * sy;
			box.vertices += "vertex " + Number(cx) + " " + Number(cy) + " " + Number((corner < 4) ? z0 : z1) + " texcoord " + Number((float) (corner & 1)) + " " + Number((float) (corner >> 2)) + " weight " + std::to_string(bone) + " 1\n";
		}

		static const int32 kFace[12][3] = {{0, 3, 2}, {0, 2, 1}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
		box.triangles = "triangles";
		for (const auto& face : kFace)
		{
			box.triangles += " " + std::to_string(first + face[0]) + " " + std::to_string(first + face[1]) + " " + std::to_string(first + face[2]);
		}

		box.triangles += "\n";
		return (box);
	}

	// A level bias this far below 0 keeps the choice by distance, whose scale the engine bounds well inside it,
	// at the finest level.
	constexpr float kOwnLevelBias = 100.0F;

	bool GeneratePerson(const std::vector<std::string>& words, std::string& source, std::string& error)
	{
		float size[2];
		int32 seed = 0;
		int32 voice = 0;
		bool own = ((words.size() == 4) && (words[3] == "own"));
		bool human = (words.size() == 6);
		if (((words.size() != 3) && (!human) && (!own)) || (!ReadNumbers(words, 0, 2, size)) || (!ParseInteger(words[2], seed)) || (size[0] < 1.0F) || (size[0] > 2.2F) || (size[1] < 0.5F) || (size[1] > 2.0F)
				|| ((human) && (((words[3] != "male") && (words[3] != "female")) || (!ParseInteger(words[4], voice)) || (voice < 1) || (voice > 99) || (words[5].empty()) || (words[5].size() > 31) || (words[5].find('"') != std::string::npos))))
		{
			error = "person takes HEIGHT (1 to 2.2 m) BUILD (0.5 to 2) SEED, and for a person the game greets: male or female, VOICE (1 to 99) and \"NAME\"; for the player's own figure: own";
			return (false);
		}

		// The bones sit where the animations put them: hips 1 m up, the legs 0.1 m to each side below them,
		// the shoulders 0.5 m above them and 0.2 m to each side. They come first below the model, in the order
		// of the animations' node table; the "talk" locator follows the hips after them.
		float h = size[0];
		float b = size[1];
		Dice dice((uint32) seed);
		float torso = 0.34F * b * dice.Between(0.9F, 1.1F);
		float head = h * 0.065F;
		Palette palette(kPersonLooks);
		std::string skin = "skin" + std::to_string(dice.Roll(4));
		std::string top = "cloth" + std::to_string(dice.Roll(8));
		std::string bottom = "cloth" + std::to_string(dice.Roll(8));
		if (own)
		{
			// The player's figure wears the company's dark blue, so that it is never taken for a person the
			// story points out by the colour of their clothes.
			top = "cloth0";
		}

		const char *const kLimb[4] = {"leftLeg", "rightLeg", "leftArm", "rightArm"};
		source = "node BONE \"hips\" {\n" + At(0.0F, 0.0F, 1.0F);
		for (int32 a = 0; a < 4; a++)
		{
			bool leg = (a < 2);
			source += "node BONE \"" + std::string(kLimb[a]) + "\" { " + At(0.0F, ((a & 1) ? -1.0F : 1.0F) * (leg ? 0.1F : 0.2F), leg ? 0.0F : 0.5F) + "}\n";
		}

		source += Locator("talk", "talk", 0.06F, 0.0F, h - 1.0F - head * 1.6F, 0.0F) + "}\n";

		// One skinned body in model space, as the bones stand: the torso and head follow the hips, each limb
		// its bone; the clothes and the skin draw with their colours.
		PersonBox part[6] = {PersonPart(0, 0.0F, 0.0F, 1.0F, 1.5F, 0.2F * b, torso, 0), PersonPart(8, 0.0F, 0.0F, h - head * 2.0F, h, head * 1.6F, head * 1.8F, 0)};
		for (int32 a = 0; a < 4; a++)
		{
			bool leg = (a < 2);
			float y = ((a & 1) ? -1.0F : 1.0F) * (leg ? 0.1F : 0.2F);
			float thickness = (leg ? 0.12F : 0.08F) * b;
			float shoulder = leg ? 1.0F : 1.5F;
			part[a + 2] = PersonPart(16 + a * 8, 0.0F, y, shoulder - (leg ? 1.0F : h * 0.36F), shoulder, thickness, thickness, a + 1);
		}

		// A person's name, gender and voice are the human property of the model's first geometry. The player's
		// own figure has a last level of its legs alone, which the game forces while the player looks out of
		// its eyes or a vehicle: its head and shoulders would fill that view. The distance never chooses it.
		source += "node GEOM MESH \"Body\" {\n" + palette.Use(top);
		if (own)
		{
			source += "object GEOM MESH {\nsetting GEOM BIAS " + Number(-kOwnLevelBias) + "\n}\n";
		}

		if (human)
		{
			source += "property humn {\nsetting TYPE " + std::string((words[3] == "female") ? "1" : "0") + "\nsetting NAME \"" + words[5] + "\"\nsetting VCID " + std::to_string(voice) + "\n}\n";
		}

		source += "mesh {\nbones \"hips\" \"leftLeg\" \"rightLeg\" \"leftArm\" \"rightArm\"\n";
		for (const PersonBox& box : part)
		{
			source += box.vertices;
		}

		source += part[0].triangles + part[4].triangles + part[5].triangles;
		source += palette.Use(bottom) + part[2].triangles + part[3].triangles;
		source += palette.Use(skin) + part[1].triangles;
		if (own)
		{
			source += "level 1\n" + palette.Use(bottom) + part[2].triangles + part[3].triangles;
		}

		source += "}\n}\n";
		return (true);
	}
}

void KzTools::AddContentGenerators(std::map<std::string, WorldGenerator>& generators)
{
	generators["city"] = &GenerateCity;
	generators["citySectors"] = &GenerateCitySectors;
	generators["edge"] = &GenerateEdge;
	generators["wayMarker"] = &GenerateWayMarker;
	generators["car"] = &GenerateCar;
	generators["person"] = &GeneratePerson;
}
