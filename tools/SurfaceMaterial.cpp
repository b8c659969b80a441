/*
 * Reads the words of a material block into a SurfaceLook and builds an engine material from such a
 * look. ReadSurfaceLook checks the values; NewSurfaceMaterial then adds an attribute for each part
 * that is present, taking an empty name or a zero amount as absent. A look with drops also gets a
 * shader graph of its own, which NewDropsGraph wires together through GraphWriter.
 */
#include "SurfaceMaterial.h"
#include "SourceText.h"
#include "core/ResourceMgr.h"
#include "graphics/Attribute.h"
#include "graphics/Material.h"
#include "shaders/BasicProcesses.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/TextureProcesses.h"

using namespace Kz;
using namespace KzTools;

namespace
{
	// Shortens the building of a shader graph: the Add functions put a process into the graph and
	// return it, so that calls can be nested inside Link and Apply. It only borrows the graph.
	class GraphWriter
	{
		private:

			ShaderGraph		*graph;

		public:

			explicit GraphWriter(ShaderGraph *g) : graph(g)
			{
			}

			Process *Add(Process *process)
			{
				graph->AddNode(process);
				return (process);
			}

			Process *Add(Type type)
			{
				return (Add(Process::New(type)));
			}

			Process *Color(const ColorRGBA& value)
			{
				ColorProcess *color = new ColorProcess;
				color->SetColorValue(value);
				return (Add(color));
			}

			// The graph owns its routes through their processes.
			static void Link(Process *start, Process *finish, int32 port, uint32 swizzle = 'xyzw')
			{
				Route *route = new Route(start, finish, port);
				route->SetRouteSwizzle(swizzle);
			}

			// Adds a process with two inputs, a on port 0 and b on port 1, each through its own
			// swizzle.
			Process *Apply(Type type, Process *a, Process *b, uint32 swizzleA = 'xyzw', uint32 swizzleB = 'xyzw')
			{
				Process *process = Add(type);
				Link(a, process, 0, swizzleA);
				Link(b, process, 1, swizzleB);
				return (process);
			}
	};

	// Unlike ParseFloats it also refuses negative numbers. On failure the values before the bad
	// one have already been written.
	bool ReadNumbers(const std::vector<std::string>& words, size_t first, size_t count, float *value)
	{
		if (first + count > words.size())
		{
			return (false);
		}

		for (size_t a = 0; a < count; a++)
		{
			if ((!ParseFloat(words[first + a], value[a])) || (value[a] < 0.0F))
			{
				return (false);
			}
		}

		return (true);
	}

	bool ReadColor(const std::vector<std::string>& words, size_t index, ColorRGBA& value)
	{
		uint32 color = 0;
		if ((index >= words.size()) || (!ParseColor(words[index], color)))
		{
			return (false);
		}

		// Unpacks in the order ParseColor packs, red in the lowest byte, and scales 0 to 255 to 0
		// to 1. A colour of six digits arrives with alpha 255 and so becomes 1.
		value = ColorRGBA((float) (color & 0xFF) / 255.0F, (float) ((color >> 8) & 0xFF) / 255.0F, (float) ((color >> 16) & 0xFF) / 255.0F, (float) (color >> 24) / 255.0F);
		return (true);
	}

	// Glass the rain draws on: the ambient graph takes the glass's colour and lets the drops of the texture
	// thicken its alpha; the light graph lights the colour as a diffuse surface.
	ShaderAttribute *NewDropsGraph(const SurfaceLook& look)
	{
		ShaderAttribute *shader = new ShaderAttribute;
		GraphWriter ambient(shader->GetAmbientGraph());
		// This one node feeds both the ambient colour and the alpha sum below.
		Process *color = ambient.Color(look.color);
		TextureMapProcess *drops = new TextureMapProcess;
		drops->SetTextureName(look.drops.c_str());
		ambient.Add(drops);
		GraphWriter::Link(ambient.Add('TEX0'), drops, 0);
		GraphWriter::Link(color, ambient.Add('AMBT'), 0);
		// The swizzle wwww picks the alpha of each input, so the sum is the glass's alpha plus the
		// texture's. Glass of alpha 40 (64 / 255, about 0.25) under a drop of alpha 0.5 comes to
		// about 0.75.
		GraphWriter::Link(ambient.Apply('ADD ', color, drops, 'wwww', 'wwww'), ambient.Add('ALFA'), 0);

		GraphWriter light(shader->GetLightGraph());
		// The swizzle xxxx spreads the first component of the diffuse term over all channels, so
		// it scales the colour evenly.
		GraphWriter::Link(light.Apply('MUL ', light.Color(look.color), light.Add('DIFF'), 'xyzw', 'xxxx'), light.Add('LITE'), 0);
		return (shader);
	}
}

// At the top of the loop a stands on a keyword. A branch that matches moves it over the operands,
// and the loop steps on to the next keyword. A keyword with a missing or bad operand fails its
// condition and falls through to the common error, by which time look may be partly changed.
bool KzTools::ReadSurfaceLook(const std::vector<std::string>& words, SurfaceLook& look, std::string& error)
{
	bool colored = false;
	for (size_t a = 0; a < words.size(); a++)
	{
		const std::string& key = words[a];
		bool more = (a + 1 < words.size());
		float number[3] = {};
		if ((key == "color") && (ReadColor(words, a + 1, look.color)))
		{
			colored = true;
			a++;
		}
		else if ((key == "texture") && (more) && (ResourceMgr::CheckResourceName(words[a + 1].c_str()) == kEngineOkay))
		{
			look.texture = words[++a];
		}
		else if ((key == "repeat") && (ReadNumbers(words, a + 1, 2, number)) && (number[0] > 0.0F) && (number[1] > 0.0F))
		{
			look.repeat.Set(number[0], number[1]);
			a += 2;
		}
		else if ((key == "specular") && (ReadColor(words, a + 1, look.specular)) && (ReadNumbers(words, a + 2, 1, number)) && (number[0] > 0.0F))
		{
			look.exponent = number[0];
			a += 2;
		}
		else if ((key == "microfacet") && (ReadColor(words, a + 1, look.microfacet)) && (ReadNumbers(words, a + 2, 3, number)) && (number[0] > 0.0F) && (number[1] > 0.0F))
		{
			look.slope.Set(number[0], number[1]);
			look.weight = number[2];
			// Four operands follow the keyword: the colour, two slopes and the weight. A weight of
			// 0 is accepted and leaves the highlight out.
			a += 4;
		}
		else if ((key == "glow") && (ReadNumbers(words, a + 1, 1, number)))
		{
			look.glow = number[0];
			a++;
		}
		else if ((key == "drops") && (more) && (ResourceMgr::CheckResourceName(words[a + 1].c_str()) == kEngineOkay))
		{
			look.drops = words[++a];
		}
		else if (key == "twosided")
		{
			look.twoSided = true;
		}
		else
		{
			error = "a material is: color RRGGBB[AA], texture NAME, repeat W H, specular RRGGBB EXPONENT, microfacet RRGGBB SX SY WEIGHT, glow AMOUNT, drops NAME, twosided";
			return (false);
		}
	}

	// SurfaceLook has a default colour, but a block must still name one.
	if (!colored)
	{
		error = "a material names its color";
		return (false);
	}

	return (true);
}

MaterialObject *KzTools::NewSurfaceMaterial(const SurfaceLook& look)
{
	// Has to come before NewDropsGraph, whose GraphWriter creates processes from their type codes.
	Process::RegisterStandardProcesses();

	MaterialObject *material = new MaterialObject;
	material->SetMaterialFlags((look.twoSided) ? kMaterialTwoSided : 0);
	// The scale is the reciprocal of the repeat: 4 metres give 0.25, so the coordinate grows by 1
	// over 4 metres. Both parts must be nonzero, which ReadSurfaceLook ensures for what it reads.
	material->SetTexcoordScale(0, Vector2D(1.0F / look.repeat.x, 1.0F / look.repeat.y));

	// A graph of its own comes first, where the renderer looks for one; the attributes stay for the game.
	if (!look.drops.empty())
	{
		material->AddAttribute(NewDropsGraph(look));
	}

	material->AddAttribute(new DiffuseAttribute(look.color));
	if (!look.texture.empty())
	{
		material->AddAttribute(new TextureMapAttribute(look.texture.c_str()));
	}

	if (look.exponent > 0.0F)
	{
		material->AddAttribute(new SpecularAttribute(look.specular, look.exponent));
	}

	if (look.weight > 0.0F)
	{
		material->AddAttribute(new MicrofacetAttribute(look.microfacet, look.slope, look.weight));
	}

	if (look.glow > 0.0F)
	{
		// The glow multiplies the diffuse colour and may take it above 1: red FF with glow 1.2
		// gives 1.2. Alpha stays 1 whatever the look's own alpha is.
		material->AddAttribute(new EmissionAttribute(ColorRGBA(look.color.red * look.glow, look.color.green * look.glow, look.color.blue * look.glow, 1.0F)));
	}

	return (material);
}
