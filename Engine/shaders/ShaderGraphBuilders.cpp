/*
 * Builds process graphs from the attributes of a material and of a segment. Each of the four
 * builders first scans both attribute lists and creates one process per colour, map or effect it
 * uses, then routes texture coordinates into the maps, then joins the results with math processes
 * and ends in output processes. GraphMaker creates the processes and routes, and SurfaceScan and
 * Coordinates hold what the full ambient and light builders share. The scan has to finish before
 * routing starts, since a later attribute can still replace or remove a process. Parameter slots
 * and pointers into the attributes are set only when a renderable is given; without one the graph
 * holds plain values.
 */
#include "graphics/Material.h"
#include "graphics/Renderable.h"
#include "graphics/Texture.h"
#include "shaders/BasicProcesses.h"
#include "shaders/CompositeProcesses.h"
#include "shaders/InterpolantProcesses.h"
#include "shaders/MathProcesses.h"
#include "shaders/OutputProcesses.h"
#include "shaders/ShaderAttribute.h"

// The graphs of materials without hand-made ones, built from their attributes.
using namespace Kz;

namespace
{
	// Routes with this swizzle spread the alpha of the source over all four components, so a
	// colour map can serve as a scalar factor.
	constexpr uint32 kSwizzleAlpha = 'aaaa';

	enum
	{
		kSlotDiffuse,
		kSlotEmission,
		kSlotReflection,
		kSlotRefraction,
		kSlotEnvironment
	};

	// Light-graph slots share the numbers of the ambient ones they stand in for.
	enum
	{
		// The light builder creates no emission or reflection colour, so numbers 1 and 2 are free
		// in its graph. Slot 0 holds the diffuse colour in both.
		kSlotSpecularColor		= 1,
		kSlotSpecularExponent	= 2
	};

	// Appends processes and routes; a process that could not be allocated is left out with its routes, so
	// every operation accepts null.
	class GraphMaker
	{
		private:

			ShaderGraph				*graph;
			const MaterialObject	*material;
			const Renderable		*renderable;

		public:

			// Holds the one VCOL process that GetVertexColor hands out, so repeated uses share it
			// instead of adding another. Combine may set it first.
			Process			*vertexColor = nullptr;

			GraphMaker(ShaderGraph *shaderGraph, const MaterialObject *object, const Renderable *drawn) : graph(shaderGraph), material(object), renderable(drawn)
			{
			}

			const Renderable *GetRenderable(void) const
			{
				return (renderable);
			}

			// Returns the pointer it was given, with its own type, so a process can be created,
			// added and stored in one expression. Null passes through and adds nothing.
			template <class processType> processType *Add(processType *process)
			{
				if (process)
				{
					graph->AddNode(process);
				}

				return (process);
			}

			// The data flows from start into the numbered input port of finish. A swizzle of 0
			// leaves the route as its constructor made it.
			static void Connect(Process *start, Process *finish, int32 port, uint32 swizzle = 0)
			{
				if ((start) && (finish))
				{
					Route *route = new Route(start, finish, port);
					if ((route) && (swizzle != 0))
					{
						route->SetRouteSwizzle(swizzle);
					}
				}
			}

			Process *New(Type type)
			{
				return (Add(Process::New(type)));
			}

			// A two-input math process of a and b; one of them alone when the other is missing.
			Process *Binary(Type type, Process *a, Process *b, uint32 swizzleA = 0, uint32 swizzleB = 0)
			{
				// A lone operand comes back without its swizzle, because there is no route here to
				// carry it. Callers that need the swizzle must apply it on the next route. With
				// both missing the result is null, which Connect and further calls accept.
				if ((!a) || (!b))
				{
					return ((a) ? a : b);
				}

				Process *process = New(type);
				Connect(a, process, 0, swizzleA);
				Connect(b, process, 1, swizzleB);
				return ((process) ? process : a);
			}

			Process *GetVertexColor(void)
			{
				if (!vertexColor)
				{
					vertexColor = New('VCOL');
				}

				return (vertexColor);
			}

			// A colour constant from an attribute; with a renderable it reads the attribute's colour on a
			// parameter slot.
			ColorProcess *Color(const ColorAttribute *attribute, int32 slot, ColorProcess *process = nullptr)
			{
				// Passing the process of an earlier attribute reuses it with the new values, so
				// the last colour attribute of a type wins and the graph keeps one process for it.
				if (!process)
				{
					process = Add(new ColorProcess);
					if (!process)
					{
						return (nullptr);
					}
				}

				process->SetColorValue(attribute->GetAttributeColor());
				if (renderable)
				{
					process->SetParameterSlot(slot);
					// The process gets the address of the attribute's own colour, so the attribute
					// has to outlive every use of that pointer.
					process->SetValuePointer(&attribute->GetAttributeColor());
				}

				return (process);
			}

			// The first map feeds the colour; a second is blended in by the material's blend mode.
			Process *Combine(Process *a, Process *b)
			{
				if (!b)
				{
					return (a);
				}

				if (!a)
				{
					return (b);
				}

				// Without a material the mode is MULT, which has no case below and ends in the
				// final multiply.
				Type mode = (material) ? material->GetBlendMode() : 'MULT';
				switch (mode)
				{
					case 'ADD ':
						return (Binary('ADD ', a, b));
					case 'AVG ':
						return (Binary('AVG ', a, b));
					// The four lerp modes differ in two ways: PRIA and PRMA take the factor from
					// the alpha of the first map, SCDA and SCIA from the second, and the IA
					// variants swap the two ends.
					case 'PRIA':
						return (Lerp(b, a, a));
					case 'PRMA':
						return (Lerp(a, b, a));
					case 'SCDA':
						return (Lerp(a, b, b));
					case 'SCIA':
						return (Lerp(b, a, b));
					case 'VTXA':
					{
						// The process is kept in vertexColor so that a later GetVertexColor
						// returns the same one. This works because the builders call Combine
						// before they first ask for the vertex colour.
						Process *color = New('VCOL');
						vertexColor = (color) ? color : vertexColor;
						return (Lerp(a, b, color));
					}
				}

				// Other modes multiply, as a material without a mode does.
				return (Binary('MUL ', a, b));
			}

			// Ports 0 and 1 take the two ends and port 2 the factor, of which only the alpha is
			// used. If the process cannot be made, the first end stands for the blend.
			Process *Lerp(Process *first, Process *second, Process *factor)
			{
				Process *process = New('LRP ');
				if (!process)
				{
					return (first);
				}

				Connect(first, process, 0);
				Connect(second, process, 1);
				Connect(factor, process, 2, kSwizzleAlpha);
				return (process);
			}
	};

	// The full builders ask for at least two colour components, so an array with a single
	// component per vertex does not tint them. The basic and alpha test builders use
	// ColorArrayPresent, which accepts any colour array.
	bool VertexColorsUsable(const Renderable *renderable)
	{
		return ((renderable) && (renderable->GetVertexArray(kArrayColor)) && (renderable->GetVertexComponentCount(kArrayColor) >= 2));
	}

	bool ColorArrayPresent(const Renderable *renderable)
	{
		return ((renderable) && (renderable->GetVertexArray(kArrayColor)));
	}

	// Segment flags are taken whole, while material flags count only where kMaterialShaderFlagMask
	// lets them through. A missing segment or material adds no flags.
	uint32 GetCombinedFlags(const RenderSegment *segment, const MaterialObject *material)
	{
		return (((segment) ? segment->GetSegmentFlags() : 0) | ((material) ? material->GetMaterialFlags() & kMaterialShaderFlagMask : 0));
	}

	// A map without a texture gives 0, which equals none of the four-character codes the builders
	// test for, so its alpha gets no special role.
	Type GetAlphaSemantic(const MapAttribute *attribute)
	{
		const Texture *texture = attribute->GetTexture();
		return ((texture) ? texture->GetAlphaSemantic() : 0);
	}

	// Calls visit with every attribute of the material's list, then the segment's, following references in
	// place. A chain of references that never ends is cut where it would run longer than any list.
	template <class visitType> void ScanAttributes(const MaterialObject *material, const List<Attribute> *attributeList, visitType visit)
	{
		// The order decides conflicts. Where the last attribute wins, as with colours, the segment
		// overrides the material; where the first wins, as with most maps, the material keeps
		// precedence.
		const List<Attribute> *lists[2] = {(material) ? material->GetAttributeList() : nullptr, attributeList};
		for (const List<Attribute> *list : lists)
		{
			if (!list)
			{
				continue;
			}

			for (const Attribute *attribute = list->First(); attribute; attribute = attribute->Next())
			{
				// Up to 64 references are followed. A loop of references leaves the target a
				// reference after 64 steps, and the test below then skips it, as it does a
				// reference to nothing. The scan goes on from the list's own attribute, not from
				// the target.
				const Attribute *target = attribute;
				for (int32 depth = 0; (target) && (target->GetAttributeType() == kAttributeReference) && (depth < 64); depth++)
				{
					target = static_cast<const ReferenceAttribute *>(target)->GetReferenceAttribute();
				}

				if ((target) && (target->GetAttributeType() != kAttributeReference))
				{
					visit(const_cast<Attribute *>(target));
				}
			}
		}
	}

	// A map of an attribute and the coordinate set it reads.
	struct MapEntry
	{
		Process		*process = nullptr;
		int32		texcoordSet = 0;
		Type		alphaSemantic = 0;
	};

	template <class processType> MapEntry MakeMap(GraphMaker& maker, const MapAttribute *attribute)
	{
		MapEntry entry;
		processType *process = maker.Add(new processType);
		if (process)
		{
			process->SetTexture(attribute->GetTexture());
		}

		// When the process could not be made, the entry still carries its set and alpha meaning,
		// so users test process before they trust the rest.
		entry.process = process;
		// There are only two coordinate sets here: index 0 reads set 0 and every other index reads
		// set 1.
		entry.texcoordSet = (attribute->GetTexcoordIndex() != 0) ? 1 : 0;
		entry.alphaSemantic = GetAlphaSemantic(attribute);
		return (entry);
	}

	// The coordinate processes of the two sets, made when a map first reads them. The ambient graph gives
	// first-set maps of 3D, cube and array textures raw four-component coordinates.
	class Coordinates
	{
		private:

			GraphMaker		*maker;
			bool			rawAllowed;
			Process			*coordinate[3] = {nullptr, nullptr, nullptr};

		public:

			// Both are filled from the surface scan before the other maps are fed, because Feed
			// compares each map's set with parallaxSet to choose between the offset and the plain
			// coordinates.
			Process			*parallax = nullptr;
			int32			parallaxSet = 0;

			Coordinates(GraphMaker *graphMaker, bool raw) : maker(graphMaker), rawAllowed(raw)
			{
			}

			Process *Get(int32 set, bool raw)
			{
				// Index 0 is TEX0, 1 is TEX1 and 2 is RTEX. Raw coordinates exist for the first
				// set only: set 1 gives index 1 even when raw is true, and set 0 gives index 2
				// only when both raw and rawAllowed hold.
				int32 index = (set != 0) ? 1 : (((raw) && (rawAllowed)) ? 2 : 0);
				if (!coordinate[index])
				{
					static const Type kType[3] = {'TEX0', 'TEX1', 'RTEX'};
					coordinate[index] = maker->New(kType[index]);
				}

				return (coordinate[index]);
			}

			// Routes the coordinates into a map; maps on the parallax set read the parallax offset instead.
			void Feed(const MapEntry& entry, bool feedsParallax = false)
			{
				if (!entry.process)
				{
					return;
				}

				if ((parallax) && (!feedsParallax) && (entry.texcoordSet == parallaxSet))
				{
					GraphMaker::Connect(parallax, entry.process, 0);
					return;
				}

				bool raw = false;
				// The base type is tested first because the cast to TextureMapProcess is valid
				// only for such a process. Others keep the plain coordinates, and so do 2D and
				// rectangle textures.
				if (entry.process->GetBaseProcessType() == kProcessBaseTextureMap)
				{
					int32 target = TextureMapProcess::GetTextureTarget(static_cast<TextureMapProcess *>(entry.process)->GetTexture());
					raw = ((target != kProcessTexture2D) && (target != kProcessTextureRectangle));
				}

				GraphMaker::Connect(Get(entry.texcoordSet, raw), entry.process, 0);
			}

			// The parallax process takes the coordinates of the first normal map's set and feeds that map.
			void FeedParallax(const MapEntry& normal)
			{
				if ((parallax) && (normal.process))
				{
					parallaxSet = normal.texcoordSet;
					GraphMaker::Connect(Get(parallaxSet, false), parallax, 0);
					GraphMaker::Connect(parallax, normal.process, 0);
				}
			}
	};

	// What both full builders read of the maps, normals and diffuse colour.
	struct SurfaceScan
	{
		// Entries are in scan order, and the alpha of map[0] alone can carry an extra meaning such
		// as gloss, opacity or occlusion. A count also includes an entry whose process could not
		// be made.
		MapEntry		map[2];
		int32			mapCount = 0;
		MapEntry		normal[2];
		int32			normalCount = 0;
		ParallaxProcess	*parallax = nullptr;
		ColorProcess	*diffuse = nullptr;

		void AddMap(GraphMaker& maker, const MapAttribute *attribute)
		{
			// The third and later colour maps are ignored, as Combine blends two.
			if (mapCount < 2)
			{
				map[mapCount++] = MakeMap<TextureMapProcess>(maker, attribute);
			}
		}

		void AddNormal(GraphMaker& maker, const MapAttribute *attribute)
		{
			// Only the first normal map can ask for parallax, through the PLAX meaning of its
			// alpha. A second one removes it again, and further normal maps are ignored.
			if (normalCount == 0)
			{
				normal[normalCount++] = MakeMap<NormalMapProcess>(maker, attribute);
				if (normal[0].alphaSemantic == 'PLAX')
				{
					parallax = maker.Add(new ParallaxProcess);
					if (parallax)
					{
						parallax->SetTexture(attribute->GetTexture());
					}
				}
			}
			else if (normalCount == 1)
			{
				// No parallax with two normal maps.
				delete parallax;
				parallax = nullptr;
				normal[normalCount++] = MakeMap<NormalMapProcess>(maker, attribute);
			}
		}

		// Has to run before a builder feeds its own gloss, emission, opacity or horizon maps,
		// because it hands over the parallax process that those maps may have to read.
		void FeedCoordinates(Coordinates& coordinates)
		{
			coordinates.parallax = parallax;
			if (normalCount > 0)
			{
				coordinates.FeedParallax(normal[0]);
				coordinates.Feed(normal[0], true);
			}

			if (normalCount > 1)
			{
				coordinates.Feed(normal[1]);
			}

			for (int32 a = 0; a < mapCount; a++)
			{
				coordinates.Feed(map[a]);
			}
		}

		// Without a normal map the result is null, and Connect then leaves the normal ports of the
		// consumers without a route.
		Process *GetNormal(GraphMaker& maker) const
		{
			if (normalCount < 2)
			{
				return (normal[0].process);
			}

			Process *combined = maker.New('CNRM');
			GraphMaker::Connect(normal[0].process, combined, 0);
			GraphMaker::Connect(normal[1].process, combined, 1);
			return ((combined) ? combined : normal[0].process);
		}

		// The diffuse colour: maps times the diffuse constant and the vertex colour, whichever exist.
		Process *GetSurfaceColor(GraphMaker& maker, Process *color) const
		{
			// With all three sources the result is map * (diffuse * vertex colour). With none it
			// is null, and the caller chooses the substitute: the ambient builder adds a COLR
			// process, while the lit path of the light builder leaves the factor out.
			bool vertexColors = VertexColorsUsable(maker.GetRenderable());
			if (color)
			{
				if (diffuse)
				{
					Process *d = (vertexColors) ? maker.Binary('MUL ', diffuse, maker.GetVertexColor()) : diffuse;
					return (maker.Binary('MUL ', color, d));
				}

				return ((vertexColors) ? maker.Binary('MUL ', color, maker.GetVertexColor()) : color);
			}

			if (diffuse)
			{
				return ((vertexColors) ? maker.Binary('MUL ', diffuse, maker.GetVertexColor()) : diffuse);
			}

			return ((vertexColors) ? maker.GetVertexColor() : nullptr);
		}
	};
}

// Works from the surface colour outwards: occlusion and opacity scale it first, then it feeds the
// ambient and alpha outputs. Emission, glow, reflection, refraction and environment outputs are
// added only when their sources exist.
void ShaderAttribute::BuildAmbientShaderGraph(const Renderable *renderable, const RenderSegment *segment, const MaterialObject *material, const List<Attribute> *attributeList, ShaderGraph *graph)
{
	GraphMaker maker(graph, material, renderable);
	SurfaceScan surface;
	MapEntry emissionMap, glossMap, opacityMap;
	ColorProcess *emission = nullptr, *environment = nullptr, *reflection = nullptr, *refraction = nullptr;
	const ReflectionAttribute *reflectionAttribute = nullptr;
	const RefractionAttribute *refractionAttribute = nullptr;
	const MapAttribute *environmentMap = nullptr;

	// For the single maps the first attribute that yields a process wins. For colours, and for the
	// environment map, the last one wins, and the attribute pointer is updated together with its
	// colour so that both describe the same attribute.
	ScanAttributes(material, attributeList, [&](Attribute *attribute)
	{
		switch (attribute->GetAttributeType())
		{
			case kAttributeTextureMap:
				surface.AddMap(maker, static_cast<MapAttribute *>(attribute));
				break;
			case kAttributeNormalMap:
				surface.AddNormal(maker, static_cast<MapAttribute *>(attribute));
				break;
			case kAttributeEmissionMap:
				emissionMap = (emissionMap.process) ? emissionMap : MakeMap<TextureMapProcess>(maker, static_cast<MapAttribute *>(attribute));
				break;
			case kAttributeGlossMap:
				glossMap = (glossMap.process) ? glossMap : MakeMap<TextureMapProcess>(maker, static_cast<MapAttribute *>(attribute));
				break;
			case kAttributeOpacityMap:
				opacityMap = (opacityMap.process) ? opacityMap : MakeMap<TextureMapProcess>(maker, static_cast<MapAttribute *>(attribute));
				break;
			case kAttributeDiffuse:
				surface.diffuse = maker.Color(static_cast<ColorAttribute *>(attribute), kSlotDiffuse, surface.diffuse);
				break;
			case kAttributeEmission:
				emission = maker.Color(static_cast<ColorAttribute *>(attribute), kSlotEmission, emission);
				break;
			case kAttributeEnvironment:
				environment = maker.Color(static_cast<ColorAttribute *>(attribute), kSlotEnvironment, environment);
				break;
			case kAttributeReflection:
				reflection = maker.Color(static_cast<ColorAttribute *>(attribute), kSlotReflection, reflection);
				reflectionAttribute = static_cast<ReflectionAttribute *>(attribute);
				break;
			case kAttributeRefraction:
				refraction = maker.Color(static_cast<ColorAttribute *>(attribute), kSlotRefraction, refraction);
				refractionAttribute = static_cast<RefractionAttribute *>(attribute);
				break;
			case kAttributeEnvironmentMap:
				environmentMap = static_cast<MapAttribute *>(attribute);
				break;
		}
	});

	Coordinates coordinates(&maker, true);
	surface.FeedCoordinates(coordinates);
	coordinates.Feed(emissionMap);
	coordinates.Feed(glossMap);
	coordinates.Feed(opacityMap);

	const MapEntry& first = surface.map[0];
	Process *color = maker.Combine(first.process, surface.map[1].process);
	Process *normal = surface.GetNormal(maker);

	Process *surfaceColor = surface.GetSurfaceColor(maker, color);
	// The factor is the alpha of the first map alone, even when a second map was blended into the
	// colour.
	if ((color) && (first.alphaSemantic == 'OCCL'))
	{
		surfaceColor = maker.Binary('MUL ', surfaceColor, first.process, 0, kSwizzleAlpha);
	}

	if (!surfaceColor)
	{
		// The ambient and alpha outputs below need a source, so a material with no map, diffuse
		// colour or vertex colour gets a COLR process with its initial value.
		surfaceColor = maker.New('COLR');
	}

	// Emission, routed with its swizzle.
	Process *emissive = emission;
	// Needed because the emissive source can be a map itself, with no math process in between to
	// take the swizzle. In that case the route into the output picks the alpha. A dedicated
	// emission map is used as it is.
	uint32 emissionSwizzle = 0;
	if (emissionMap.process)
	{
		emissive = maker.Binary('MUL ', emissionMap.process, emission);
	}
	else if ((first.process) && (first.alphaSemantic == 'EMIS'))
	{
		if (emission)
		{
			emissive = maker.Binary('MUL ', first.process, emission, kSwizzleAlpha);
		}
		else
		{
			emissive = first.process;
			emissionSwizzle = kSwizzleAlpha;
		}
	}

	Process *environmentFactor = environment;
	// Gloss only scales an environment colour that is present; a gloss map alone creates no
	// environment output. The gloss map goes before the alpha of the first colour map.
	if (environment)
	{
		if (glossMap.process)
		{
			environmentFactor = maker.Binary('MUL ', glossMap.process, environment);
		}
		else if ((first.process) && (first.alphaSemantic == 'GLOS'))
		{
			environmentFactor = maker.Binary('MUL ', first.process, environment, kSwizzleAlpha);
		}
	}

	Process *refractionColor = refraction;
	if (refraction)
	{
		Process *opacity = opacityMap.process;
		uint32 opacitySwizzle = 0;
		// The alpha of the first map counts as opacity only when there is no opacity map, and
		// opacity has an effect only together with a refraction colour.
		if ((!opacity) && (first.process) && (first.alphaSemantic == 'OPAC'))
		{
			opacity = first.process;
			opacitySwizzle = kSwizzleAlpha;
		}

		if (opacity)
		{
			surfaceColor = maker.Binary('MUL ', surfaceColor, opacity, 0, opacitySwizzle);
			// No value is set on this process, so the subtraction rests on its initial value. If
			// that is 1 and the opacity is 0.25, the surface colour is scaled by 0.25 and the
			// refraction colour by 0.75.
			Process *one = maker.New('SCLR');
			Process *transparency = maker.Binary('SUB ', one, opacity, 0, opacitySwizzle);
			refractionColor = maker.Binary('MUL ', transparency, refraction);
		}
	}

	uint32 flags = GetCombinedFlags(segment, material);

	Process *ambient = maker.New('AMBT');
	GraphMaker::Connect(surfaceColor, ambient, 0);
	GraphMaker::Connect(normal, ambient, 1);
	// Exactly one alpha output is made, of the type the combined flags ask for. It reads the
	// surface colour after occlusion and opacity were multiplied in.
	GraphMaker::Connect(surfaceColor, maker.New((flags & kMaterialAlphaTest) ? 'ATST' : 'ALFA'), 0, kSwizzleAlpha);

	if (emissive)
	{
		GraphMaker::Connect(emissive, maker.New('EMIS'), 0, emissionSwizzle);
		if (flags & kMaterialGlow)
		{
			GraphMaker::Connect(emissive, maker.New('GLOW'), 0, kSwizzleAlpha);
		}
	}
	else if ((first.process) && (first.alphaSemantic == 'GLOW') && (flags & kMaterialGlow))
	{
		// The alpha of the first map drives the glow only when nothing is emissive; otherwise the
		// alpha of the emissive source does, above.
		GraphMaker::Connect(first.process, maker.New('GLOW'), 0, kSwizzleAlpha);
	}

	if (reflection)
	{
		ReflectionOutputProcess *output = maker.Add(new ReflectionOutputProcess);
		if (output)
		{
			// The values are set in both cases; a renderable adds the pointer to the attribute's
			// own values.
			output->SetReflection(reflectionAttribute->GetNormalIncidenceReflectivity(), reflectionAttribute->GetReflectionOffsetScale());
			if (renderable)
			{
				output->SetValuePointer(reflectionAttribute->GetAttributeValues());
			}

			GraphMaker::Connect(reflection, output, 0);
			GraphMaker::Connect(normal, output, 1);
		}
	}

	if (refractionColor)
	{
		// A refraction colour exists only if its case in the scan ran, and that case also set
		// refractionAttribute, so the attribute is not null here.
		RefractionOutputProcess *output = maker.Add(new RefractionOutputProcess);
		if (output)
		{
			output->SetOffsetScale(refractionAttribute->GetRefractionOffsetScale());
			if (renderable)
			{
				output->SetValuePointer(refractionAttribute->GetAttributeValues());
			}

			GraphMaker::Connect(refractionColor, output, 0);
			GraphMaker::Connect(normal, output, 1);
		}
	}

	if (environmentFactor)
	{
		EnvironmentOutputProcess *output = maker.Add(new EnvironmentOutputProcess);
		if (output)
		{
			// An attribute with an empty name leaves the output's texture name as the process was
			// constructed.
			if ((environmentMap) && (environmentMap->GetTextureName()[0] != 0))
			{
				output->SetTextureName(environmentMap->GetTextureName());
			}

			GraphMaker::Connect(environmentFactor, output, 0);
			GraphMaker::Connect(normal, output, 1);
		}
	}
}

// The result grows in a fixed order: surface colour times the diffuse term, plus the specular
// term, then through the horizon process if there is one, and last into the LITE output. Alpha
// test and bloom outputs branch off on the way.
void ShaderAttribute::BuildLightShaderGraph(const Renderable *renderable, const RenderSegment *segment, const MaterialObject *material, const List<Attribute> *attributeList, ShaderGraph *graph)
{
	GraphMaker maker(graph, material, renderable);
	SurfaceScan surface;
	MapEntry glossMap, horizonMap;
	HorizonProcess *horizon = nullptr;
	ColorProcess *specularColor = nullptr;
	ScalarProcess *specularExponent = nullptr;
	MicrofacetProcess *microfacet = nullptr;
	ScalarProcess *microfacetWeight = nullptr;
	bool microfacetSeen = false;

	ScanAttributes(material, attributeList, [&](Attribute *attribute)
	{
		switch (attribute->GetAttributeType())
		{
			case kAttributeTextureMap:
				surface.AddMap(maker, static_cast<MapAttribute *>(attribute));
				break;
			case kAttributeNormalMap:
				surface.AddNormal(maker, static_cast<MapAttribute *>(attribute));
				break;
			case kAttributeGlossMap:
				glossMap = (glossMap.process) ? glossMap : MakeMap<TextureMapProcess>(maker, static_cast<MapAttribute *>(attribute));
				break;
			case kAttributeHorizonMap:
			{
				const HorizonMapAttribute *horizonAttribute = static_cast<HorizonMapAttribute *>(attribute);
				if (!horizon)
				{
					horizonMap = MakeMap<HorizonProcess>(maker, horizonAttribute);
					horizon = static_cast<HorizonProcess *>(horizonMap.process);
					if (horizon)
					{
						horizon->SetHorizonFlags(horizonAttribute->GetHorizonFlags());
					}
				}
				else
				{
					horizon->SetTexture(horizonAttribute->GetTexture());
				}

				break;
			}

			case kAttributeDiffuse:
				surface.diffuse = maker.Color(static_cast<ColorAttribute *>(attribute), kSlotDiffuse, surface.diffuse);
				break;
			case kAttributeSpecular:
			{
				// Together with the removal in the microfacet case, this makes the microfacet
				// attribute win whichever of the two comes first in the lists.
				if (microfacetSeen)
				{
					break;
				}

				const SpecularAttribute *specular = static_cast<SpecularAttribute *>(attribute);
				specularColor = maker.Color(specular, kSlotSpecularColor, specularColor);
				if (!specularExponent)
				{
					specularExponent = maker.Add(new ScalarProcess);
				}

				if (specularExponent)
				{
					specularExponent->SetScalarValue(specular->GetSpecularExponent());
					if (renderable)
					{
						specularExponent->SetParameterSlot(kSlotSpecularExponent);
						specularExponent->SetValuePointer(specular->GetAttributeValues());
					}
				}

				break;
			}

			case kAttributeMicrofacet:
			{
				microfacetSeen = true;
				delete specularColor;
				specularColor = nullptr;
				delete specularExponent;
				specularExponent = nullptr;

				MicrofacetAttribute *microfacetAttribute = static_cast<MicrofacetAttribute *>(attribute);
				if (!microfacet)
				{
					microfacet = maker.Add(new MicrofacetProcess);
					float weight = microfacetAttribute->GetMicrofacetWeight();
					// A weight can be left over here when an earlier microfacet attribute got its
					// weight process but not the microfacet process itself.
					delete microfacetWeight;
					microfacetWeight = nullptr;
					// A weight of 1 or more needs no multiply, so no process is made and Binary
					// later passes the microfacet term through unchanged. A weight of 0.4 becomes
					// a scalar process.
					if (weight < 1.0F)
					{
						microfacetWeight = maker.Add(new ScalarProcess);
						if (microfacetWeight)
						{
							microfacetWeight->SetScalarValue(weight);
						}
					}
				}

				if (microfacet)
				{
					if (renderable)
					{
						microfacet->SetMicrofacetAttribute(microfacetAttribute);
					}
					else
					{
						microfacet->SetMicrofacetValues(microfacetAttribute->GetAttributeColor(), microfacetAttribute->GetMicrofacetSlope());
					}
				}

				break;
			}
		}
	});

	// Every first-set map reads plain two-component coordinates here.
	Coordinates coordinates(&maker, false);
	surface.FeedCoordinates(coordinates);
	coordinates.Feed(glossMap);
	coordinates.Feed(horizonMap);

	const MapEntry& first = surface.map[0];
	Process *color = maker.Combine(first.process, surface.map[1].process);
	Process *normal = surface.GetNormal(maker);
	Process *surfaceColor = surface.GetSurfaceColor(maker, color);

	uint32 flags = GetCombinedFlags(segment, material);
	uint32 renderableFlags = (renderable) ? renderable->GetRenderableFlags() : 0;

	Process *result = nullptr;
	// An unlit renderable skips the diffuse term and the light direction factor, and falls back to
	// a COLR process when it has no surface colour. Specular is still added below.
	if (renderableFlags & kRenderableUnlit)
	{
		result = (surfaceColor) ? surfaceColor : maker.New('COLR');
	}
	else
	{
		Process *diffuse = maker.New('DIFF');
		GraphMaker::Connect(normal, diffuse, 0);
		result = (surfaceColor) ? maker.Binary('MUL ', surfaceColor, diffuse) : diffuse;
		// Scales the result by the z component of the light direction, spread over all components
		// by the swizzle.
		if (renderableFlags & kRenderableLightDirectionZ)
		{
			result = maker.Binary('MUL ', result, maker.New('LDIR'), 0, 'zzzz');
		}
	}

	// Unlike the ambient graph, this one gets no alpha output without the alpha test flag, and
	// none when there is no surface colour to read the alpha from.
	if ((surfaceColor) && (flags & kMaterialAlphaTest))
	{
		GraphMaker::Connect(surfaceColor, maker.New('ATST'), 0, kSwizzleAlpha);
	}

	// The gloss source: the gloss map, else the alpha of the first colour map or of the first normal map.
	Process *gloss = glossMap.process;
	// Stays 0 for a gloss map, which is used with its own components, and becomes the alpha
	// swizzle when the gloss sits in the alpha of another map.
	uint32 glossSwizzle = 0;
	if (!gloss)
	{
		if ((first.process) && (first.alphaSemantic == 'GLOS'))
		{
			gloss = first.process;
			glossSwizzle = kSwizzleAlpha;
		}
		else if ((surface.normal[0].process) && (surface.normal[0].alphaSemantic == 'GLOS'))
		{
			gloss = surface.normal[0].process;
			glossSwizzle = kSwizzleAlpha;
		}
	}

	Process *specular = nullptr;
	if (microfacet)
	{
		GraphMaker::Connect(normal, microfacet, 0);
		if (gloss)
		{
			Process *scaledGloss = (microfacetWeight) ? maker.Binary('MUL ', gloss, microfacetWeight, glossSwizzle) : gloss;
			// The swizzle must be applied exactly once. If the weight multiply was made, its input
			// route has already picked the alpha and the product is read plainly; if scaledGloss
			// is still the bare gloss source, this route has to pick it.
			specular = maker.Binary('MUL ', microfacet, scaledGloss, 0, (scaledGloss == gloss) ? glossSwizzle : 0);
		}
		else
		{
			specular = maker.Binary('MUL ', microfacet, microfacetWeight);
		}
	}
	else if (specularColor)
	{
		// Gloss scales the specular colour, not the SPEC term, whose ports 0 and 1 take the normal
		// and the exponent.
		Process *tint = (gloss) ? maker.Binary('MUL ', gloss, specularColor, glossSwizzle) : specularColor;
		Process *term = maker.New('SPEC');
		GraphMaker::Connect(normal, term, 0);
		GraphMaker::Connect(specularExponent, term, 1);
		specular = maker.Binary('MUL ', term, tint);
	}

	if (specular)
	{
		result = maker.Binary('ADD ', result, specular);
		if (flags & kMaterialBloom)
		{
			// Bloom reads the largest component of the specular term, found in two steps. For
			// (0.2, 0.7, 0.5) the first gives max(0.2, 0.7) = 0.7 in every component, so it needs
			// no swizzle in the second, max(0.5, 0.7) = 0.7.
			Process *xy = maker.Binary('MAX ', specular, specular, 'xxxx', 'yyyy');
			Process *xyz = maker.Binary('MAX ', specular, xy, 'zzzz');
			GraphMaker::Connect(xyz, maker.New('BLOM'), 0);
		}
	}

	if (horizon)
	{
		// Port 0 already has the horizon map's coordinates, so the finished lighting goes to port
		// 1 and the horizon process becomes the source of the output.
		GraphMaker::Connect(result, horizon, 1);
		result = horizon;
	}

	GraphMaker::Connect(result, maker.New('LITE'), 0);
}

// A reduced ambient graph with one colour map, a diffuse colour, vertex colours and the fire and
// distortion effects. Normals, emission and the other maps are not read, and the coordinates come
// from the fire process or TEX0, whatever set the attribute names.
void ShaderAttribute::BuildBasicAmbientShaderGraph(const MaterialObject *material, const List<Attribute> *attributeList, const Renderable *renderable, ShaderGraph *graph)
{
	GraphMaker maker(graph, material, renderable);
	uint32 renderableFlags = (renderable) ? renderable->GetRenderableFlags() : 0;
	ColorProcess *diffuse = nullptr;
	FireProcess *fire = nullptr;
	TextureMapProcess *map = nullptr;
	bool textureSeen = false;

	// Either a fire attribute or a second texture map may need the process first, so it is made on
	// demand and both then set up the same one.
	auto getFire = [&](void) -> FireProcess *
	{
		if (!fire)
		{
			fire = maker.Add(new FireProcess);
		}

		return (fire);
	};

	ScanAttributes(material, attributeList, [&](Attribute *attribute)
	{
		switch (attribute->GetAttributeType())
		{
			case kAttributeDiffuse:
				diffuse = maker.Color(static_cast<ColorAttribute *>(attribute), kSlotDiffuse, diffuse);
				break;
			case kAttributeFire:
			{
				const FireAttribute *fireAttribute = static_cast<FireAttribute *>(attribute);
				if (getFire())
				{
					fire->SetFireParameters(fireAttribute->GetFireParameters());
					if (renderable)
					{
						fire->SetParameterPointer(fireAttribute->GetFireParameters());
					}
				}

				break;
			}

			case kAttributeTextureMap:
			{
				const MapAttribute *mapAttribute = static_cast<MapAttribute *>(attribute);
				if (!textureSeen)
				{
					// Set even if the process cannot be allocated, so that the next texture map is
					// not mistaken for the colour map.
					textureSeen = true;
					map = (renderableFlags & kRenderableDistortion) ? static_cast<TextureMapProcess *>(new DistortionProcess) : new TextureMapProcess;
					if (maker.Add(map))
					{
						map->SetTexture(mapAttribute->GetTexture());
					}
				}
				else if ((renderableFlags & kRenderableFireVertices) && (getFire()))
				{
					// Every texture map after the first lands here for fire vertices, and the last
					// one stays.
					fire->SetTexture(mapAttribute->GetTexture());
				}

				break;
			}
		}
	});

	Process *color = diffuse;
	if (ColorArrayPresent(renderable))
	{
		// Without a diffuse colour, Binary returns the vertex colour alone.
		color = maker.Binary('MUL ', diffuse, maker.GetVertexColor());
	}

	if (map)
	{
		GraphMaker::Connect((fire) ? static_cast<Process *>(fire) : maker.New('TEX0'), map, 0);
		// With distortion only the alpha of the colour scales the map; otherwise the product is
		// taken component by component. With no colour the map is used alone.
		color = (color) ? maker.Binary('MUL ', color, map, (renderableFlags & kRenderableDistortion) ? kSwizzleAlpha : 0) : map;
	}

	if (!color)
	{
		color = maker.New('COLR');
	}

	GraphMaker::Connect(color, maker.New('AMBT'), 0);
	GraphMaker::Connect(color, maker.New('ALFA'), 0, kSwizzleAlpha);
}

// The graph has the single output ATST. Only the material's own flags are asked, not the
// segment's, and without the alpha test flag the graph is left untouched.
void ShaderAttribute::BuildAlphaTestShaderGraph(const List<Attribute> *attributeList, const Renderable *renderable, const MaterialObject *material, ShaderGraph *graph)
{
	if ((!material) || (!(material->GetMaterialFlags() & kMaterialAlphaTest)))
	{
		return;
	}

	GraphMaker maker(graph, material, renderable);
	ColorProcess *diffuse = nullptr;
	MapEntry map[2];
	int32 mapCount = 0;

	ScanAttributes(material, attributeList, [&](Attribute *attribute)
	{
		Type type = attribute->GetAttributeType();
		if (type == kAttributeDiffuse)
		{
			diffuse = maker.Color(static_cast<ColorAttribute *>(attribute), kSlotDiffuse, diffuse);
		}
		else if ((type == kAttributeTextureMap) && (mapCount < 2))
		{
			map[mapCount++] = MakeMap<TextureMapProcess>(maker, static_cast<MapAttribute *>(attribute));
		}
	});

	Coordinates coordinates(&maker, false);
	for (int32 a = 0; a < mapCount; a++)
	{
		coordinates.Feed(map[a]);
	}

	// The product of the sources' alphas.
	Process *alpha = maker.Combine(map[0].process, map[1].process);
	// The two maps are first blended by the material's mode, so their joint alpha follows that
	// mode. A source that stands alone keeps its colour here, and the alpha swizzle on the last
	// route makes up for it. Alphas of 0.5, 0.8 and 0.5 for map, diffuse and vertex colour give
	// 0.4, then 0.2.
	alpha = maker.Binary('MUL ', alpha, diffuse, kSwizzleAlpha, kSwizzleAlpha);
	if (ColorArrayPresent(renderable))
	{
		alpha = maker.Binary('MUL ', alpha, maker.GetVertexColor(), kSwizzleAlpha, kSwizzleAlpha);
	}

	GraphMaker::Connect(alpha, maker.New('ATST'), 0, kSwizzleAlpha);
}
