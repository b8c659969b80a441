#include "SurfaceMaterial.h"
#include "SourceText.h"
#include "graphics/Material.h"
#include "shaders/BasicProcesses.h"
#include "shaders/ShaderAttribute.h"

#include <cmath>

using namespace Kz;
using namespace KzTools;

namespace
{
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

			Process *Scalar(float value)
			{
				ScalarProcess *scalar = new ScalarProcess;
				scalar->SetScalarValue(value);
				return (Add(scalar));
			}

			Process *Color(const ColorRGBA& value)
			{
				ColorProcess *color = new ColorProcess;
				color->SetColorValue(value);
				return (Add(color));
			}

			Process *Vector(const Vector3D& value)
			{
				VectorProcess *vector = new VectorProcess;
				vector->SetValue(Vector4D(value.x, value.y, value.z, 0.0F));
				return (Add(vector));
			}

			// The graph owns its routes through their processes.
			static void Link(Process *start, Process *finish, int32 port, uint32 swizzle = 'xyzw')
			{
				Route *route = new Route(start, finish, port);
				route->SetRouteSwizzle(swizzle);
			}

			Process *Apply(Type type, Process *a, Process *b, Process *c = nullptr)
			{
				Process *process = Add(type);
				Link(a, process, 0);
				Link(b, process, 1);
				if (c)
				{
					Link(c, process, 2);
				}

				return (process);
			}
	};

	bool ReadNumbers(const std::vector<std::string>& words, size_t first, size_t count, float *value)
	{
		for (size_t a = 0; a < count; a++)
		{
			if (!ParseFloat(words[first + a], value[a]))
			{
				return (false);
			}
		}

		return (true);
	}
}

bool KzTools::ReadSurfaceLook(const std::vector<std::string>& words, SurfaceLook& look, std::string& error)
{
	bool colored = false;
	for (size_t a = 0; a < words.size(); a++)
	{
		const std::string& key = words[a];
		size_t left = words.size() - a - 1;
		uint32 color = 0;
		float number[4] = {};
		if ((key == "color") && (left >= 1) && (ParseColor(words[a + 1], color)))
		{
			look.color = ColorRGBA((float) (color & 0xFF) / 255.0F, (float) ((color >> 8) & 0xFF) / 255.0F, (float) ((color >> 16) & 0xFF) / 255.0F, (float) (color >> 24) / 255.0F);
			colored = true;
			a++;
		}
		else if ((key == "sun") && (left >= 1) && (ParseFloat(words[a + 1], number[0])) && (number[0] >= 0.0F))
		{
			look.sun = number[0];
			a++;
			if ((left >= 4) && (ReadNumbers(words, a + 1, 3, number + 1)))
			{
				float length = sqrtf(number[1] * number[1] + number[2] * number[2] + number[3] * number[3]);
				if (!(length > 1.0e-3F))
				{
					error = "the sun's direction has no length";
					return (false);
				}

				look.sunDirection = Vector3D(number[1] / length, number[2] / length, number[3] / length);
				a += 3;
			}
		}
		else if ((key == "glow") && (left >= 1) && (ParseFloat(words[a + 1], number[0])) && (number[0] >= 0.0F))
		{
			look.glow = number[0];
			a++;
		}
		else if (key == "twosided")
		{
			look.twoSided = true;
		}
		else
		{
			error = "a material is: color RRGGBB[AA], sun STRENGTH [X Y Z], glow AMOUNT, twosided";
			return (false);
		}
	}

	if (!colored)
	{
		error = "a material names its color";
		return (false);
	}

	return (true);
}

MaterialObject *KzTools::NewSurfaceMaterial(const SurfaceLook& look)
{
	Process::RegisterStandardProcesses();

	MaterialObject *material = new MaterialObject;
	material->SetMaterialFlags((look.twoSided) ? kMaterialTwoSided : 0);
	ShaderAttribute *shader = new ShaderAttribute;
	GraphWriter graph(shader->GetAmbientGraph());

	// ambient = colour; emission = colour (sun max(0, n . l) + glow).
	Process *color = graph.Color(look.color);
	GraphWriter::Link(color, graph.Add('AMBT'), 0);
	if ((look.sun > 0.0F) || (look.glow > 0.0F))
	{
		Process *lit = graph.Apply('DP3 ', graph.Add('WNRM'), graph.Vector(look.sunDirection));
		lit = graph.Apply('MAX ', lit, graph.Scalar(0.0F));
		lit = graph.Apply('MAD ', lit, graph.Scalar(look.sun), graph.Scalar(look.glow));
		Process *emission = graph.Add('EMIS');
		Process *product = graph.Add('MUL ');
		GraphWriter::Link(color, product, 0, 'xyzz');
		GraphWriter::Link(lit, product, 1, 'xxxx');
		GraphWriter::Link(product, emission, 0);
	}

	if (look.Transparent())
	{
		GraphWriter::Link(color, graph.Add('ALFA'), 0, 'wwww');
	}

	material->AddAttribute(shader);
	return (material);
}
