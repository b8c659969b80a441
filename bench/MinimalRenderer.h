/*
 * Redraws a chosen set of engine geometries with as little work per frame as possible, as a
 * reference cost. Build copies their triangles into one batch per material, then compiles a
 * program and fills the buffers for each batch that has triangles. DrawFrame only computes one
 * matrix and walks the finished batches, opaque ones first. Both switch to the renderer's own GL
 * context and hand the engine's context back at the end.
 */
#pragma once

#include "geometry/Geometry.h"
#include "geometry/GeometryLevel.h"
#include "geometry/GeometryObject.h"
#include "graphics/Attribute.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"

#include <SDL.h>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

// The yardstick for the engine's frames: the triangles that the engine drew, baked into world space, one static
// vertex and index buffer and one program per material, drawn in a single lit pass (the ambient light and one
// infinite light) with nothing culled on the processor. It draws in a GL context of its own that shares the
// engine's textures, so that neither side disturbs the other's cached GL state.
namespace KzBench
{
	// A geometry drawn at one of its levels of detail.
	typedef std::pair<Kz::Geometry *, Kz::int32> DrawnGeometry;

	// Call Build once, with the engine's context current, before the first DrawFrame. The window
	// and the engine's context are only borrowed and must outlive this object, since the
	// destructor makes both current again. Later changes to the geometries don't show, as the
	// vertices are copies.
	class MinimalRenderer
	{
		private:

			// Position, normal and texture coordinates, in world space.
			struct Vertex
			{
				// The fields are interleaved in one buffer, and DrawFrame passes their offsets to
				// GL. A new field needs no change there unless it is to be drawn.
				float	position[3];
				float	normal[3];
				float	texcoord[2];
			};

			// Filled in two stages: AddGeometry collects the vertices, indices and material
			// values, then Upload creates the GL objects. The index array is needed after the
			// upload too, because its size is the draw count.
			struct Batch
			{
				std::vector<Vertex>			vertex;
				std::vector<Kz::uint32>		index;

				GLuint						vertexBuffer = 0;
				GLuint						indexBuffer = 0;
				GLhandleARB					program = 0;
				GLint						matrixLocation = -1;
				GLuint						texture = 0;
				float						color[4] = {0.5F, 0.5F, 0.5F, 1.0F};
				bool						blended = false;
			};

			SDL_Window					*window = nullptr;
			SDL_GLContext				context = nullptr;
			SDL_GLContext				engineContext = nullptr;

			// A map keeps its elements in place as it grows, so pointers to batches stay valid in
			// drawOrder. Geometry without a material is gathered under the null key.
			std::map<const Kz::MaterialObject *, Batch>		batchMap;
			std::vector<Batch *>							drawOrder;

			Kz::int32					triangleCount = 0;

			static void ReadMaterial(const Kz::MaterialObject *material, Batch *batch)
			{
				using namespace Kz;

				if (!material)
				{
					// The batch keeps its defaults: opaque grey without a texture.
					return;
				}

				for (const Attribute *attribute = material->GetAttributeList()->First(); attribute; attribute = attribute->Next())
				{
					Type type = attribute->GetAttributeType();
					if (type == kAttributeDiffuse)
					{
						const ColorRGBA& color = static_cast<const ColorAttribute *>(attribute)->GetAttributeColor();
						batch->color[0] = color.red;
						batch->color[1] = color.green;
						batch->color[2] = color.blue;
						batch->color[3] = color.alpha;
						// Only the diffuse alpha decides this; a texture with transparent texels
						// doesn't make the batch blended.
						batch->blended = (color.alpha < 1.0F);
					}
					else if (type == kAttributeTextureMap)
					{
						const Texture *texture = static_cast<const MapAttribute *>(attribute)->GetTexture();
						const Render::TextureObject *object = (texture) ? texture->GetTextureObject() : nullptr;
						// The shader samples a sampler2D and DrawFrame binds to GL_TEXTURE_2D, so
						// a texture of another kind is passed over and the batch stays untextured.
						if ((object) && (object->GetTextureTarget() == GL_TEXTURE_2D))
						{
							batch->texture = object->GetTextureName();
						}
					}
				}
			}

			void AddGeometry(Kz::Geometry *geometry, Kz::int32 levelIndex)
			{
				using namespace Kz;

				const GeometryObject *object = geometry->GetGeometryObject();
				if ((!object) || (levelIndex < 0) || (levelIndex >= object->GetGeometryLevelCount()))
				{
					return;
				}

				const GeometryLevel *level = object->GetGeometryLevel(levelIndex);
				const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
				const Vector3D *normal = level->GetArray<Vector3D>(kArrayNormal);
				const float *texcoord = level->GetArray<float>(kArrayTexcoord0);
				const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
				// Positions and triangles are required. Normals and texture coordinates may be
				// missing, and the vertex then keeps zeros for them.
				if ((!position) || (!triangle))
				{
					return;
				}

				int32 vertexCount = level->GetVertexCount();
				// The element size is in bytes and the indices are 16 bits wide: 6 bytes give a
				// stride of 3, and 8 bytes give 4, of which the first three are read.
				int32 triangleStride = level->GetArrayDescriptor(kArrayTriangle)->elementSize / 2;
				int32 levelTriangleCount = (int32) level->GetArrayDescriptor(kArrayTriangle)->elementCount;
				int32 texcoordStride = (texcoord) ? level->GetArrayDescriptor(kArrayTexcoord0)->componentCount : 0;

				// Without a segment array the whole level is the first material's.
				uint32 wholeLevel[3] = {0, 0, (uint32) levelTriangleCount};
				const uint32 *segment = level->GetArray<uint32>(kArraySegment);
				int32 segmentCount = (segment) ? (int32) level->GetArrayDescriptor(kArraySegment)->elementCount : 1;
				segment = (segment) ? segment : wholeLevel;

				const Transform4D& transform = geometry->GetWorldTransform();
				// Each segment is three numbers: the material index, the first triangle and the
				// triangle count.
				for (int32 s = 0; s < segmentCount; s++, segment += 3)
				{
					const MaterialObject *material = geometry->GetMaterialObject((int32) segment[0]);
					// Creates a batch only for a material not met before, so its attributes are
					// read once and all geometries that use it share the batch.
					auto inserted = batchMap.try_emplace(material);
					Batch *batch = &inserted.first->second;
					if (inserted.second)
					{
						ReadMaterial(material, batch);
					}

					// The material's scale and offset are baked into the coordinates, which spares
					// the shader a uniform: 0.5 at scale 2 and offset 0.25 is stored as 1.25.
					Vector2D scale(1.0F, 1.0F);
					Vector2D offset(0.0F, 0.0F);
					if (material)
					{
						scale = material->GetTexcoordScale(0);
						offset = material->GetTexcoordOffset(0);
					}

					// The segment's vertices are copied once, whatever their triangles share.
					std::map<uint16, uint32> remap;
					int32 first = (int32) segment[1];
					int32 end = first + (int32) segment[2];
					// Keeps a segment inside the triangle array: first 90 and count 20 in a level
					// of 100 triangles ends at 100, not 110.
					end = (end < levelTriangleCount) ? end : levelTriangleCount;
					for (int32 t = first; t < end; t++)
					{
						const uint16 *corner = triangle + t * triangleStride;
						// A triangle with a corner out of range is dropped whole, before any index
						// is added, so the index list stays a multiple of three.
						if ((corner[0] >= vertexCount) || (corner[1] >= vertexCount) || (corner[2] >= vertexCount))
						{
							continue;
						}

						for (int32 k = 0; k < 3; k++)
						{
							uint16 v = corner[k];
							auto found = remap.find(v);
							if (found == remap.end())
							{
								Vertex vertex = {};
								Point3D p = transform * position[v];
								vertex.position[0] = p.x;
								vertex.position[1] = p.y;
								vertex.position[2] = p.z;
								if (normal)
								{
									// Normalized again because the world transform may contain a
									// scale.
									Vector3D n = Normalize(transform * normal[v]);
									vertex.normal[0] = n.x;
									vertex.normal[1] = n.y;
									vertex.normal[2] = n.z;
								}

								if (texcoord)
								{
									vertex.texcoord[0] = texcoord[v * texcoordStride] * scale.x + offset.x;
									vertex.texcoord[1] = texcoord[v * texcoordStride + 1] * scale.y + offset.y;
								}

								// The new vertex's index is the batch size before the push: with 8
								// vertices already there, it gets 8. Indices are 32 bits wide
								// because a batch joins many geometries and can outgrow 16 bits.
								found = remap.emplace(v, (uint32) batch->vertex.size()).first;
								batch->vertex.push_back(vertex);
							}

							batch->index.push_back(found->second);
						}

						triangleCount++;
					}
				}
			}

			// Builds the program with or without the texture lookup. Only the link status is
			// tested, since a shader that failed to compile also makes the link fail; the result
			// is then 0.
			static GLhandleARB CompileProgram(bool textured)
			{
				using namespace Kz::gl;

				static const char vertexSource[] =
					"#version 120\n"
					"uniform mat4 viewProjection;\n"
					"varying vec3 normal;\n"
					"varying vec2 texcoord;\n"
					"void main()\n"
					"{\n"
					"	gl_Position = viewProjection * gl_Vertex;\n"
					"	normal = gl_Normal;\n"
					"	texcoord = gl_MultiTexCoord0.xy;\n"
					"}\n";

				static const char fragmentSource[] =
					"uniform sampler2D colorMap;\n"
					"uniform vec4 diffuse;\n"
					"uniform vec3 sunDirection;\n"
					"uniform vec3 sunColor;\n"
					"uniform vec3 ambient;\n"
					"varying vec3 normal;\n"
					"varying vec2 texcoord;\n"
					"void main()\n"
					"{\n"
					"	vec4 color = diffuse;\n"
					"#ifdef TEXTURED\n"
					"	color *= texture2D(colorMap, texcoord);\n"
					"#endif\n"
					"	vec3 light = ambient + sunColor * max(dot(normalize(normal), sunDirection), 0.0);\n"
					"	gl_FragColor = vec4(color.rgb * light, color.a);\n"
					"}\n";

				// GL joins the parts in order. The version line must come before any other code,
				// and the define before the body that tests it, so the body itself carries no
				// version line.
				const char *fragmentParts[3] = {"#version 120\n", (textured) ? "#define TEXTURED\n" : "\n", fragmentSource};
				const char *vertexParts[1] = {vertexSource};

				GLhandleARB vertexShader = glCreateShaderObject(GL_VERTEX_SHADER_ARB);
				glShaderSource(vertexShader, 1, vertexParts, nullptr);
				glCompileShader(vertexShader);
				GLhandleARB fragmentShader = glCreateShaderObject(GL_FRAGMENT_SHADER_ARB);
				glShaderSource(fragmentShader, 3, fragmentParts, nullptr);
				glCompileShader(fragmentShader);

				GLhandleARB program = glCreateProgramObject();
				glAttachObject(program, vertexShader);
				glAttachObject(program, fragmentShader);
				glLinkProgram(program);
				// Attached shaders are only marked for deletion here; GL frees them along with the
				// program.
				glDeleteObject(vertexShader);
				glDeleteObject(fragmentShader);

				GLint linked = 0;
				glGetObjectParameteriv(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
				if (!linked)
				{
					glDeleteObject(program);
					return (0);
				}

				return (program);
			}

			// Needs the renderer's context to be current. Uniform values are stored in the
			// program, and each batch has its own, so the color and light are set once here and
			// DrawFrame sends only the matrix.
			bool Upload(Batch *batch, const Kz::Vector3D& sunDirection, const Kz::ColorRGB& sunColor, const Kz::ColorRGB& ambient)
			{
				using namespace Kz::gl;

				batch->program = CompileProgram(batch->texture != 0);
				if (!batch->program)
				{
					return (false);
				}

				glUseProgramObject(batch->program);
				batch->matrixLocation = glGetUniformLocation(batch->program, "viewProjection");
				// Without a texture the name isn't found and the location is -1, which GL ignores.
				glUniform1i(glGetUniformLocation(batch->program, "colorMap"), 0);
				glUniform4fv(glGetUniformLocation(batch->program, "diffuse"), 1, batch->color);
				glUniform3f(glGetUniformLocation(batch->program, "sunDirection"), sunDirection.x, sunDirection.y, sunDirection.z);
				glUniform3f(glGetUniformLocation(batch->program, "sunColor"), sunColor.red, sunColor.green, sunColor.blue);
				glUniform3f(glGetUniformLocation(batch->program, "ambient"), ambient.red, ambient.green, ambient.blue);

				glGenBuffers(1, &batch->vertexBuffer);
				glBindBuffer(GL_ARRAY_BUFFER, batch->vertexBuffer);
				glBufferData(GL_ARRAY_BUFFER, batch->vertex.size() * sizeof(Vertex), batch->vertex.data(), GL_STATIC_DRAW);
				glGenBuffers(1, &batch->indexBuffer);
				glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch->indexBuffer);
				glBufferData(GL_ELEMENT_ARRAY_BUFFER, batch->index.size() * sizeof(Kz::uint32), batch->index.data(), GL_STATIC_DRAW);
				return (true);
			}

		public:

			MinimalRenderer() = default;

			~MinimalRenderer()
			{
				// Without a context nothing was uploaded, so there is nothing to free.
				if (context)
				{
					SDL_GL_MakeCurrent(window, context);
					for (auto& entry : batchMap)
					{
						Batch& batch = entry.second;
						// A batch that was never uploaded still has the name 0, which GL skips.
						// The textures belong to the engine and aren't deleted.
						Kz::gl::glDeleteBuffers(1, &batch.vertexBuffer);
						Kz::gl::glDeleteBuffers(1, &batch.indexBuffer);
						if (batch.program)
						{
							Kz::gl::glDeleteObject(batch.program);
						}
					}

					// The engine's context is made current first, so that the one being deleted is
					// no longer in use.
					SDL_GL_MakeCurrent(window, engineContext);
					SDL_GL_DeleteContext(context);
				}
			}

			// A copy would delete the same GL objects a second time, and its drawOrder would point
			// into the other object's map.
			MinimalRenderer(const MinimalRenderer&) = delete;
			MinimalRenderer& operator =(const MinimalRenderer&) = delete;

			Kz::int32 GetTriangleCount(void) const
			{
				return (triangleCount);
			}

			Kz::int32 GetBatchCount(void) const
			{
				return ((Kz::int32) drawOrder.size());
			}

			// Bakes the geometries into buffers, in a context made beside the engine's current one. The sun
			// direction points toward the light. False when no context or program could be made.
			bool Build(const std::set<DrawnGeometry>& drawn, const Kz::Vector3D& sunDirection, const Kz::ColorRGB& sunColor, const Kz::ColorRGB& ambient)
			{
				window = SDL_GL_GetCurrentWindow();
				engineContext = SDL_GL_GetCurrentContext();
				if ((!window) || (!engineContext))
				{
					return (false);
				}

				// The attribute applies to contexts created from now on, so it is set just for
				// this one and then cleared. Creating the context also makes it current, so the
				// uploads and state changes below go to it.
				SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
				context = SDL_GL_CreateContext(window);
				SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
				if (!context)
				{
					return (false);
				}

				for (const DrawnGeometry& entry : drawn)
				{
					AddGeometry(entry.first, entry.second);
				}

				bool result = true;
				std::vector<Batch *> blended;
				for (auto& entry : batchMap)
				{
					Batch *batch = &entry.second;
					// Happens when all of a material's triangles were dropped; such a batch gets
					// no GL objects and isn't drawn or counted.
					if (batch->index.empty())
					{
						continue;
					}

					// The &= doesn't short-circuit: after one failure the other batches are still
					// uploaded, and the result stays false.
					result &= Upload(batch, sunDirection, sunColor, ambient);
					(batch->blended) ? blended.push_back(batch) : drawOrder.push_back(batch);
				}

				// Blended batches go last, so that they mix with the finished opaque image. Among
				// themselves they keep the map's order, with no sorting by depth.
				drawOrder.insert(drawOrder.end(), blended.begin(), blended.end());
				// This state belongs to the renderer's own context and lasts from frame to frame,
				// so DrawFrame doesn't set it again. The viewport is fixed too, whatever the
				// window's size.
				glEnable(GL_DEPTH_TEST);
				glEnable(GL_CULL_FACE);
				glEnableClientState(GL_VERTEX_ARRAY);
				glEnableClientState(GL_NORMAL_ARRAY);
				glEnableClientState(GL_TEXTURE_COORD_ARRAY);
				glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
				glViewport(0, 0, 1280, 720);
				SDL_GL_MakeCurrent(window, engineContext);
				return (result);
			}

			// One frame from a camera whose world transform looks along its z axis with y down, as the engine's
			// cameras do; focal is the horizontal focal length, aspect the height over the width.
			void DrawFrame(const Kz::Transform4D& camera, float focal, float aspect, float nearDepth, float farDepth)
			{
				using namespace Kz;
				using namespace Kz::gl;

				// World to the GL eye space, which looks down its -z with y up.
				const Vector3D& xAxis = camera[0];
				const Vector3D& yAxis = camera[1];
				const Vector3D& zAxis = camera[2];
				const Point3D& position = camera.GetTranslation();
				// The rows are the camera's axes, with y and z negated. With the camera at z = 5
				// looking along +z, a point at z = 8 gets eye z = -8 + 5 = -3, three units ahead.
				Matrix4D eye;
				eye.Set(xAxis.x, xAxis.y, xAxis.z, -Dot(xAxis, position),
						-yAxis.x, -yAxis.y, -yAxis.z, Dot(yAxis, position),
						-zAxis.x, -zAxis.y, -zAxis.z, Dot(zAxis, position),
						0.0F, 0.0F, 0.0F, 1.0F);

				// Maps the near plane to -1 and the far plane to 1. With near 1 and far 3 the
				// third row holds -2 and -3: eye z -1 gives (2 - 3) / 1 = -1, and eye z -3 gives
				// (6 - 3) / 3 = 1. The two depths must differ.
				Matrix4D projection;
				projection.Set(focal, 0.0F, 0.0F, 0.0F,
						0.0F, focal / aspect, 0.0F, 0.0F,
						0.0F, 0.0F, -(farDepth + nearDepth) / (farDepth - nearDepth), -2.0F * farDepth * nearDepth / (farDepth - nearDepth),
						0.0F, 0.0F, -1.0F, 0.0F);
				Matrix4D viewProjection = projection * eye;

				SDL_GL_MakeCurrent(window, context);
				glClearColor(0.5F, 0.6F, 0.8F, 1.0F);
				glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
				bool blending = false;
				for (Batch *batch : drawOrder)
				{
					// As blended batches come last, this switches at most once a frame. They still
					// test depth but don't write it, so one can't hide another drawn after it.
					if (batch->blended != blending)
					{
						blending = batch->blended;
						(blending) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
						glDepthMask((blending) ? GL_FALSE : GL_TRUE);
					}

					glUseProgramObject(batch->program);
					// GL_FALSE means that GL reads the sixteen floats column by column, starting
					// at the first element.
					glUniformMatrix4fv(batch->matrixLocation, 1, GL_FALSE, &viewProjection(0, 0));
					glBindTexture(GL_TEXTURE_2D, batch->texture);
					glBindBuffer(GL_ARRAY_BUFFER, batch->vertexBuffer);
					// With a buffer bound, the pointer argument is an offset into it, so the array
					// buffer must be bound before these three calls.
					glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void *>(offsetof(Vertex, position)));
					glNormalPointer(GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void *>(offsetof(Vertex, normal)));
					glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void *>(offsetof(Vertex, texcoord)));
					glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch->indexBuffer);
					glDrawElements(GL_TRIANGLES, (GLsizei) batch->index.size(), GL_UNSIGNED_INT, nullptr);
				}

				glDisable(GL_BLEND);
				// Clearing depth obeys the depth mask, so writing must be on again before the next
				// frame's glClear.
				glDepthMask(GL_TRUE);
				SDL_GL_SwapWindow(window);
				SDL_GL_MakeCurrent(window, engineContext);
			}
	};
}
